/*
 * Keeps one process-wide lock state and one parked location. evaluate() sets the state from secure
 * storage, lock() and unlock() change it later, and each goes through setLocked(), so
 * lockedChanged fires only on a real change.
 */
#include "session_lock.h"

#include "core/services/secure_storage_service.h"

namespace orvel {

SessionLock &SessionLock::instance()
{
    static SessionLock lock;
    return lock;
}

void SessionLock::evaluate(const SecureStorageService &secure)
{
    m_held.reset();
    if (!secure.hasRefreshToken()) {
        m_pinEnabled = false;
        setLocked(false);
        return;
    }
    bool pin = true;
    bool biometric = false;
    try {
        pin = secure.isPinEnabled();
        biometric = secure.isBiometricEnabled();
    } catch (const std::exception &) {
        // isPinEnabled() may already have returned false before the biometric read threw, so the
        // PIN is forced on again here.
        pin = true;
    }
    m_pinEnabled = pin;
    setLocked(pin || biometric);
}

void SessionLock::lock(bool pinEnabled)
{
    m_pinEnabled = pinEnabled;
    setLocked(true);
}

void SessionLock::unlock()
{
    setLocked(false);
}

void SessionLock::hold(const QString &location, bool push)
{
    m_held = Held{location, push};
}

std::optional<SessionLock::Held> SessionLock::takeHeld()
{
    // Reading also empties the slot, so a second call returns nothing.
    return std::exchange(m_held, std::nullopt);
}

void SessionLock::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}

} // namespace orvel
