#include "auth_repository_impl.h"

#include "core/api/http_types.h"
#include "core/platform/adapters/fcm_messaging.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/disk_full.h"
#include "core/storage/secure_storage.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/data/token_subject.h"
#include "core/utils/json_integer.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>
#include <utility>

namespace orvel {

namespace {

// Whichever ends first: the task or the time limit. The task is not waited for after that.
struct Race
{
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (done)
            return;
        done = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
    auto wait()
    {
        struct Awaiter
        {
            Race *race;
            bool await_ready() const noexcept { return race->done; }
            void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race> race)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    race->finish();
}

QCoro::Task<> atMost(QCoro::Task<> task, Clock &clock, qint64 ms,
                     std::shared_ptr<CancelToken> cancel)
{
    auto race = std::make_shared<Race>();
    const Clock::TimerId timer = clock.schedule(ms, [race, cancel] {
        if (!race->done && cancel)
            cancel->cancel();
        race->finish();
    });
    runInto(std::move(task), race);
    co_await race->wait();
    clock.cancel(timer);
}

const Json *valueAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A number cut toward zero; `fallback` when absent or null; anything else is an error.
int wholeNumberAt(const Json &answer, const char *key, int fallback)
{
    const Json *v = valueAt(answer, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        throw JsonFormatError(std::string(key) + " is not a number");
    return int(*integerFromJson(*v, {.dropFraction = true,
                                     .clamp = true,
                                     .min = std::numeric_limits<int>::min(),
                                     .max = std::numeric_limits<int>::max()}));
}

QString textAt(const Json &answer, const char *key)
{
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string())
        throw JsonFormatError(std::string(key) + " is not a text");
    return toQString(it->get<std::string>());
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(AuthRemoteDataSource &remote, SecureStorageService &storage,
                                       SignOutCleanup &cleanup, Clock *clock,
                                       FcmMessagingPlatform *push)
    : m_remote(remote), m_storage(storage), m_cleanup(cleanup),
      m_clock(clock ? *clock : Clock::instance()),
      m_push(push ? *push : FcmMessagingPlatform::instance())
{
}

void AuthRepositoryImpl::throwDeviceApproval(const Json &answer)
{
    const QString approvalToken = textAt(answer, "approvalToken");
    const int approverCount = wholeNumberAt(answer, "approverCount", 0);
    bool emailAvailable = false;
    if (const Json *v = valueAt(answer, "emailAvailable")) {
        if (!v->is_boolean())
            throw JsonFormatError("emailAvailable is not a boolean");
        emailAvailable = v->get<bool>();
    }
    const int expiresIn = wholeNumberAt(answer, "expiresIn", 600);
    throw DeviceApprovalRequiredException(approvalToken, approverCount, emailAvailable, expiresIn);
}

AuthTokens AuthRepositoryImpl::tokensOf(const Json &answer)
{
    return AuthTokens{textAt(answer, "accessToken"), textAt(answer, "refreshToken")};
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::login(QString email, QString password)
{
    const AliveGuard alive = m_alive.guard();
    const quint64 generation = m_generation;
    const Json answer = co_await m_remote.login(email, password);
    alive.throwIfGone("sign-in");
    const Json *next = valueAt(answer, "next");
    if (next && !next->is_string())
        throw JsonFormatError("next is not a text");
    const QString step = next ? toQString(next->get<std::string>()) : QString();
    if (next && step == u"2fa")
        throw TwoFARequiredException(textAt(answer, "challengeToken"), email);
    if (next && step == u"device_approval")
        throwDeviceApproval(answer);
    if (next)
        throw UnsupportedLoginStepException(step);
    AuthTokens tokens = tokensOf(answer);
    co_return co_await keepSession(std::move(tokens), generation);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::registerAccount(QString email, QString password,
                                                            std::optional<QString> firstName,
                                                            std::optional<QString> lastName,
                                                            std::optional<QString> username)
{
    const AliveGuard alive = m_alive.guard();
    const quint64 generation = m_generation;
    const Json answer =
        co_await m_remote.registerAccount(email, firstName, lastName, password, username);
    alive.throwIfGone("sign-in");
    AuthTokens tokens = tokensOf(answer);
    co_return co_await keepSession(std::move(tokens), generation);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::verify2FA(QString challengeToken, QString code)
{
    const AliveGuard alive = m_alive.guard();
    const quint64 generation = m_generation;
    const Json answer = co_await m_remote.verify2FA(challengeToken, code);
    alive.throwIfGone("sign-in");
    const Json *next = valueAt(answer, "next");
    if (next && next->is_string() && next->get<std::string>() == "device_approval")
        throwDeviceApproval(answer);
    AuthTokens tokens = tokensOf(answer);
    co_return co_await keepSession(std::move(tokens), generation);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::completeDeviceApproval(QString accessToken,
                                                                   QString refreshToken)
{
    AuthTokens tokens{accessToken, refreshToken};
    co_return co_await keepSession(std::move(tokens), m_generation);
}

QCoro::Task<AuthTokens> AuthRepositoryImpl::keepSession(AuthTokens tokens, quint64 generation)
{
    // Every way out below that keeps nothing first ends the session the service just opened
    // (best effort, as a sign-out's logout): left open, it would stay open with nobody to end
    // it.
    if (generation != m_generation) {
        co_await endUnkeptSession(tokens.accessToken);
        throw SignInSupersededError();
    }
    const std::optional<QString> userId = userIdFromAccessToken(tokens.accessToken);
    std::optional<QString> stored;
    bool unreadable = false;
    try {
        stored = m_storage.getUserId();
    } catch (const std::exception &) {
        unreadable = true;
    }
    // Data of an account that ended without a sign-out (a refused renewal, the PIN screen's
    // sign-in link) must not reach another user; an id that cannot be read counts as another.
    // Without a stored id (a first sign-in, or after a sign-out cleared everything) there is
    // nobody else's data, unless the new account cannot be told apart either.
    // A sign-out that could not clear everything is finished first, whoever signs in.
    const bool another = unreadable || (stored && *stored != userId) || (!stored && !userId) ||
                         m_cleanup.isUnfinished();
    if (another) {
        qCInfo(lcAuth).noquote() << "[Auth] another account signs in: clearing local data";
        const AliveGuard alive = m_alive.guard();
        const QStringList failed = co_await m_cleanup.run();
        alive.throwIfGone("sign-in");
        if (generation != m_generation) {
            co_await endUnkeptSession(tokens.accessToken);
            throw SignInSupersededError();
        }
        // Signing in over what is left would hand it to this account; the previous id stays
        // and the next attempt clears again. A full disk is said as what stops the sign-in.
        if (!failed.isEmpty()) {
            const bool full = m_cleanup.failedOnFullDisk();
            co_await endUnkeptSession(tokens.accessToken);
            throw SessionNotStoredError(full ? SessionNotStoredError::kNotStoredDiskFull
                                             : SessionNotStoredError::kDataLeft,
                                        "the previous account's data could not be cleared");
        }
    }
    // A new session: a renewal still running for the one before must not overwrite it.
    m_storage.storage().endSession();
    std::optional<SessionNotStoredError> notStored;
    try {
        m_storage.saveTokens(tokens.accessToken, tokens.refreshToken);
        if (userId)
            m_storage.saveUserId(*userId);
        else
            m_storage.storage().remove(SecureStorageService::kUserId);
    } catch (const std::exception &e) {
        // Half a session (tokens without their user id) must not stay either.
        try {
            m_storage.clearTokens();
        } catch (const std::exception &) {
        }
        const bool full = isDiskFull(m_cleanup.markPath(), QString::fromUtf8(e.what()));
        notStored.emplace(full ? SessionNotStoredError::kNotStoredDiskFull
                               : SessionNotStoredError::kNotStored,
                          e.what());
    }
    if (notStored) {
        co_await endUnkeptSession(tokens.accessToken);
        throw *notStored;
    }
    co_return tokens;
}

QCoro::Task<> AuthRepositoryImpl::endUnkeptSession(QString accessToken)
{
    const AliveGuard alive = m_alive.guard();
    auto cancel = std::make_shared<CancelToken>();
    co_await atMost(m_remote.logoutSession(accessToken, cancel), m_clock, kLogoutTimeoutMs,
                    cancel);
    if (alive)
        qCInfo(lcAuth).noquote() << "[Auth] the sign-in was not kept; the service was asked to end its session";
}

QCoro::Task<> AuthRepositoryImpl::logout()
{
    const AliveGuard alive = m_alive.guard();
    ++m_generation;
    std::optional<QString> fcmToken;
    try {
        fcmToken = co_await m_push.getToken();
    } catch (const std::exception &) {
        fcmToken.reset();
    }
    if (!alive)
        co_return;
    auto cancel = std::make_shared<CancelToken>();
    co_await atMost(m_remote.logout(fcmToken, cancel), m_clock, kLogoutTimeoutMs, cancel);
    // Ended with the registry (shutdown): the clean-up and the stores are gone.
    if (!alive)
        co_return;
    co_await m_cleanup.run();
}

QCoro::Task<> AuthRepositoryImpl::requestPasswordReset(QString email)
{
    co_await m_remote.requestPasswordReset(email);
}

QCoro::Task<QString> AuthRepositoryImpl::verifyPasswordResetCode(QString code, QString email)
{
    const Json answer = co_await m_remote.verifyPasswordResetCode(code, email);
    co_return textAt(answer, "resetToken");
}

QCoro::Task<> AuthRepositoryImpl::resetPassword(QString newPassword, QString resetToken)
{
    co_await m_remote.resetPassword(newPassword, resetToken);
}

QCoro::Task<Json> AuthRepositoryImpl::sendEmailVerification()
{
    co_return co_await m_remote.sendEmailVerification();
}

QCoro::Task<> AuthRepositoryImpl::confirmEmailVerification(QString code)
{
    co_await m_remote.confirmEmailVerification(code);
}

} // namespace orvel
