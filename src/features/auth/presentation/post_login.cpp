#include "post_login.h"

#include "core/api/api_exception.h"
#include "core/router/location.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/logging.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "features/oauth/oauth_repository.h"

namespace orvel {

namespace {

const QString kMessenger = QStringLiteral("/dashboard/messenger");

enum class Mailbox { Present, Missing, Unknown };

// Only the service's 404 means "no mailbox"; a user offline or hit by a server error may have
// one and is not sent to set up another.
QCoro::Task<Mailbox> lookUpMailbox(PostLoginDeps &deps)
{
    try {
        IMailRepository &mail = deps.mail();
        co_await mail.getAccount();
    } catch (const ApiException &e) {
        co_return isMailAccountMissing(e) ? Mailbox::Missing : Mailbox::Unknown;
    } catch (const std::exception &e) {
        qCWarning(lcRouter).noquote()
            << "[Router] mailbox look-up failed: " + QString::fromUtf8(e.what());
        co_return Mailbox::Unknown;
    }
    co_return Mailbox::Present;
}

bool readFlag(const char *what, const std::function<bool()> &read, bool onFailure)
{
    try {
        return read();
    } catch (const std::exception &e) {
        qCWarning(lcRouter).noquote()
            << QStringLiteral("[Router] %1 not readable: %2")
                   .arg(QString::fromLatin1(what), QString::fromUtf8(e.what()));
        return onFailure;
    }
}

} // namespace

QCoro::Task<> postLoginNavigate(Router &routerRef, QPointer<QObject> caller, PostLoginDeps deps)
{
    QPointer<Router> router(&routerRef);
    const auto shown = [&] { return router && caller; };

    // 0. What the user opened while the session was locked.
    if (const std::optional<SessionLock::Held> held = deps.lock.takeHeld()) {
        if (!held->push) {
            router->go(held->location);
            co_return;
        }
        // The page below a pushed one is the unlock screen: put it above the messenger.
        co_await router->goAsync(kMessenger);
        if (router)
            router->pushLocation(held->location);
        co_return;
    }

    // 1, 2. A parked OAuth request; only its query is carried over.
    std::optional<QString> pending;
    try {
        pending = deps.pending.consume();
    } catch (const std::exception &e) {
        qCWarning(lcRouter).noquote()
            << "[Router] pending OAuth request not readable: " + QString::fromUtf8(e.what());
    }
    if (pending) {
        if (shown()) {
            const Location saved = Location::parse(*pending);
            const QString query = saved.isValid() ? saved.query() : QString();
            router->go(query.isEmpty() ? QStringLiteral("/oauth/authorize")
                                       : QStringLiteral("/oauth/authorize?") + query);
        }
        co_return;
    }

    // 3. Onboarding; a store that cannot be read does not hold the user there.
    const bool onboardingSeen = readFlag(
        "onboarding flag", [&] { return deps.secure.isOnboardingSeen(); }, true);
    if (!shown())
        co_return;
    if (!onboardingSeen) {
        router->go(QStringLiteral("/onboarding"));
        co_return;
    }

    // 4. Mail set-up already dismissed or confirmed.
    const bool dismissed = readFlag(
        "mail set-up flag", [&] { return deps.secure.isMailSetupDismissed(); }, false);
    const bool confirmed = readFlag(
        "mail set-up flag", [&] { return deps.secure.isMailSetupConfirmed(); }, false);
    if (dismissed || confirmed) {
        if (shown())
            router->go(kMessenger);
        co_return;
    }

    // 5, 6. Look the mailbox up.
    const Mailbox mailbox = co_await lookUpMailbox(deps);
    if (mailbox == Mailbox::Present) {
        try {
            deps.secure.setMailSetupConfirmed();
        } catch (const std::exception &e) {
            qCWarning(lcRouter).noquote()
                << "[Router] mail set-up flag not saved: " + QString::fromUtf8(e.what());
        }
    }
    if (!shown())
        co_return;
    router->go(mailbox == Mailbox::Missing ? QStringLiteral("/mail-setup") : kMessenger);
}

} // namespace orvel
