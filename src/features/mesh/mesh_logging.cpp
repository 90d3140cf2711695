/*
 * Defines the logging category for mesh frames, "orvel.mesh.frame".
 */
#include "mesh_logging.h"

namespace orvel::mesh {
Q_LOGGING_CATEGORY(lcMeshFrame, "orvel.mesh.frame")
} // namespace orvel::mesh
