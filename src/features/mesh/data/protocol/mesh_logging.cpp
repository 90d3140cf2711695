/*
 * Defines the mesh's logging categories, whose names let Qt's filter rules switch them
 * individually.
 */
#include "mesh_logging.h"

namespace orvel::mesh {
Q_LOGGING_CATEGORY(lcMeshFrame, "orvel.mesh.frame")
Q_LOGGING_CATEGORY(lcMeshSend, "orvel.mesh.send")
Q_LOGGING_CATEGORY(lcMeshHandshake, "orvel.mesh.handshake")
Q_LOGGING_CATEGORY(lcMeshSync, "orvel.mesh.sync")
} // namespace orvel::mesh
