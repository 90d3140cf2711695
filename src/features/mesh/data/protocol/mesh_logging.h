#pragma once

#include <QLoggingCategory>

namespace orvel::mesh {
// The mesh's log tags; each line carries its bracketed tag, e.g. "[mesh-frame] ...".
Q_DECLARE_LOGGING_CATEGORY(lcMeshFrame)
Q_DECLARE_LOGGING_CATEGORY(lcMeshSend)
Q_DECLARE_LOGGING_CATEGORY(lcMeshHandshake)
Q_DECLARE_LOGGING_CATEGORY(lcMeshSync)
} // namespace orvel::mesh
