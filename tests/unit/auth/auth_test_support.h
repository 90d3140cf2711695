#pragma once

#include "core/api/api_exception.h"
#include "core/services/sign_out_cleanup.h"
#include "features/auth/data/auth_repository.h"
#include "unit/api/http_test_support.h"

#include <QString>

namespace orvel::test {

// A JWT-shaped token around `payload` (Base64url without padding unless asked).
inline QString tokenWith(const QByteArray &payload, bool keepPadding = false)
{
    const auto options =
        QByteArray::Base64UrlEncoding |
        (keepPadding ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals);
    // Only the middle part varies; the third is fixed text, not a signature computed over the
    // payload.
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payload.toBase64(options)) + QStringLiteral(".c2ln");
}

// How a sign-in call ended, as one comparable text.
inline QCoro::Task<QString> outcomeOf(QCoro::Task<AuthTokens> call)
{
    try {
        const AuthTokens tokens = co_await std::move(call);
        co_return QStringLiteral("tokens");
    } catch (const TwoFARequiredException &e) {
        // Both values go in with one arg() call, so a "%2" inside the email stays plain text.
        co_return QStringLiteral("2fa:%1:%2").arg(e.email(), e.challengeToken());
    } catch (const DeviceApprovalRequiredException &e) {
        co_return QStringLiteral("approval:%1:%2:%3:%4")
            .arg(e.approvalToken())
            .arg(e.approverCount())
            .arg(e.emailAvailable() ? u"true" : u"false")
            .arg(e.expiresIn());
    } catch (const UnsupportedLoginStepException &e) {
        co_return QStringLiteral("unsupported:") + e.toString();
    } catch (const ApiException &e) {
        co_return QStringLiteral("api:") + e.message();
    } catch (const JsonFormatError &) {
        co_return QStringLiteral("format");
    } catch (const std::exception &e) {
        // std::exception stays last, since placed earlier it would take the types derived from it.
        co_return QStringLiteral("other:") + QString::fromUtf8(e.what());
    }
}

inline QString outcomeNow(QCoro::Task<AuthTokens> call)
{
    return finish(outcomeOf(std::move(call))).value.value_or(QStringLiteral("did not finish"));
}

// The account stack over one stand-in instance and a fresh token store.
struct AuthStack
{
    // Members are built in this order and destroyed in reverse. The api needs the vault, remote
    // needs the api, and repository takes objects from the members above it, so reordering would
    // hand out unbuilt ones.
    TokenVault vault;
    ApiStack api;
    AuthRemoteDataSource remote{*api.dio};
    SignOutCleanup cleanup;
    FakeClock logoutClock;
    AuthRepositoryImpl repository{remote, vault.service, cleanup, &logoutClock};

    explicit AuthStack(const StandIn &standIn, StackTimes times = {})
        : api({candidate(standIn, 0)}, vault.service, nullptr, {}, times)
    {
    }

    std::optional<QString> stored(const QString &key) const { return vault.storage.read(key); }
};

} // namespace orvel::test
