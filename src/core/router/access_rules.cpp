/*
 * Decides before a navigation whether it may go ahead, must sign in first or must unlock first.
 * The order of the tests matters: public locations pass without a look at the token, a missing
 * token leads to sign-in even when the session is locked, and only a signed-in but locked session
 * reaches the unlock step.
 */
#include "access_rules.h"

#include "core/router/session_lock.h"
#include "core/utils/logging.h"

namespace orvel {

namespace {

const QString kLogin = QStringLiteral("/auth/login");
const QString kPinSetup = QStringLiteral("/auth/pin-setup");

// A plain test on the text: "/splash" followed by anything is public too.
bool hasPublicPrefix(const QString &path)
{
    static const QStringList prefixes{
        QStringLiteral("/auth/login"),     QStringLiteral("/auth/register"),
        QStringLiteral("/auth/2fa"),       QStringLiteral("/splash"),
        QStringLiteral("/auth/pin-entry"), kPinSetup,
        QStringLiteral("/onboarding"),     QStringLiteral("/auth/forgot-password"),
    };
    for (const QString &prefix : prefixes)
        if (path.startsWith(prefix))
            return true;
    return false;
}

bool signedIn(const AccessRuleDeps &deps)
{
    try {
        // A dependency that was not set also counts as not signed in.
        return deps.hasRefreshToken && deps.hasRefreshToken();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool isPublicLocation(const Location &location)
{
    const QString &path = location.path();
    if (hasPublicPrefix(path) || path.startsWith(QStringLiteral("/room/")))
        return true;
    // publicCode only has to be present, while incoming must be exactly "1".
    if (path == u"/dashboard/voice")
        return location.hasQueryItem(QStringLiteral("publicCode")) ||
               location.queryValue(QStringLiteral("incoming")) == u"1";
    return path == u"/auth/device-approval";
}

GlobalRedirect makeGlobalRedirect(AccessRuleDeps deps)
{
    // The coroutine reads deps through this closure, so the stored function must stay alive while
    // it runs.
    return [deps = std::move(deps)](
               const NavigationState &state) -> QCoro::Task<std::optional<QString>> {
        const Location &location = state.location;
        SessionLock *lock = deps.lock;
        const bool locked = lock && lock->isLocked();
        // Setting up a new PIN needs the current one first.
        const bool lockedAway = locked && location.path().startsWith(kPinSetup);
        if (isPublicLocation(location) && !lockedAway)
            co_return std::nullopt;
        if (!signedIn(deps)) {
            if (location.path() == u"/oauth/authorize" && deps.savePendingOAuth) {
                try {
                    deps.savePendingOAuth(location.toString());
                } catch (const std::exception &e) {
                    qCWarning(lcRouter).noquote() << "[Router] pending OAuth request not saved: " +
                                                         QString::fromUtf8(e.what());
                }
            }
            // The router runs this rule again on the returned location, so that location must
            // itself be public; otherwise the redirect would repeat until the limit.
            co_return kLogin;
        }
        if (locked) {
            // The target and its push flag are handed over here because the returned unlock
            // location takes their place in the navigation.
            lock->hold(location.toString(), state.push);
            co_return lock->unlockLocation();
        }
        co_return std::nullopt;
    };
}

} // namespace orvel
