#include "default_firebase_options.h"

namespace orvel {

UnsupportedOperationError::UnsupportedOperationError(const QString &message)
    : std::runtime_error(("Unsupported operation: " + message).toStdString()), m_message(message)
{
}

DefaultFirebaseOptions DefaultFirebaseOptions::currentPlatform()
{
    throw UnsupportedOperationError(
        QStringLiteral("DefaultFirebaseOptions are not supported for this platform."));
}

} // namespace orvel
