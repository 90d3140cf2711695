#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace orvel {

class SecureStorageService;

// Whether the signed-in session still waits for the PIN or biometric unlock of this process.
// While it is locked the global redirect keeps the user on the unlock screen and holds the
// location they asked for, which post-login navigation then opens.
class SessionLock : public QObject
{
    Q_OBJECT
public:
    struct Held
    {
        QString location;
        bool push = false;
        bool operator==(const Held &) const = default;
    };

    static inline const QString kPinEntry = QStringLiteral("/auth/pin-entry");
    static inline const QString kLogin = QStringLiteral("/auth/login");

    using QObject::QObject;

    // The lock of the running client.
    static SessionLock &instance();

    // The state at start: locked when a refresh token is stored and the PIN or the biometric
    // unlock is on. A store that cannot be read with a token present locks with the PIN, so a
    // read error never skips the unlock. Forgets any held location.
    void evaluate(const SecureStorageService &secure);
    // Locks; `pinEnabled` chooses the PIN screen over the sign-in screen.
    void lock(bool pinEnabled);
    // After sign-in, a correct PIN or a biometric success; for the rest of the process.
    void unlock();

    bool isLocked() const { return m_locked; }
    // Where a locked session is sent.
    QString unlockLocation() const { return m_pinEnabled ? kPinEntry : kLogin; }

    // The latest location asked for while locked wins.
    void hold(const QString &location, bool push);
    // The held location, once.
    std::optional<Held> takeHeld();
    bool hasHeld() const { return m_held.has_value(); }

signals:
    void lockedChanged(bool locked);

private:
    void setLocked(bool locked);

    bool m_locked = false;
    bool m_pinEnabled = false;
    std::optional<Held> m_held;
};

} // namespace orvel
