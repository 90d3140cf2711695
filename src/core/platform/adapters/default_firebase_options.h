#pragma once

#include <QString>
#include <stdexcept>

namespace orvel {

// An operation this platform does not offer. Its text reads "Unsupported operation: " and the
// message.
class UnsupportedOperationError : public std::runtime_error
{
public:
    explicit UnsupportedOperationError(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The push-messaging configuration of the platform.
struct DefaultFirebaseOptions
{
    QString apiKey;
    QString appId;
    QString projectId;

    // No platform of this build has one: always throws UnsupportedOperationError.
    static DefaultFirebaseOptions currentPlatform();
};

} // namespace orvel
