#include "oauth_repository.h"

#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "core/utils/logging.h"

#include <QUrlQuery>

namespace orvel {

OAuthAuthorizeParams OAuthAuthorizeParams::fromUri(const QUrl &location)
{
    // Authorization requests are form-encoded: "+" stands for a space.
    QString encoded = location.query(QUrl::FullyEncoded);
    encoded.replace(u'+', QStringLiteral("%20"));
    const QUrlQuery query(encoded);
    const auto value = [&](const char *key) -> std::optional<QString> {
        const QString k = QString::fromLatin1(key);
        if (!query.hasQueryItem(k))
            return std::nullopt;
        return query.queryItemValue(k, QUrl::FullyDecoded);
    };
    OAuthAuthorizeParams p;
    p.clientId = value("client_id").value_or(QString());
    p.redirectUri = value("redirect_uri").value_or(QString());
    p.scope = value("scope").value_or(QString());
    p.responseType = value("response_type").value_or(QStringLiteral("code"));
    p.state = value("state");
    p.codeChallenge = value("code_challenge");
    p.codeChallengeMethod = value("code_challenge_method");
    p.nonce = value("nonce");
    return p;
}

QVariantMap OAuthAuthorizeParams::toVariantMap() const
{
    QVariantMap m{{QStringLiteral("client_id"), clientId},
                  {QStringLiteral("redirect_uri"), redirectUri},
                  {QStringLiteral("scope"), scope},
                  {QStringLiteral("response_type"), responseType}};
    if (state)
        m.insert(QStringLiteral("state"), *state);
    if (codeChallenge)
        m.insert(QStringLiteral("code_challenge"), *codeChallenge);
    if (codeChallengeMethod)
        m.insert(QStringLiteral("code_challenge_method"), *codeChallengeMethod);
    if (nonce)
        m.insert(QStringLiteral("nonce"), *nonce);
    return m;
}

void OAuthPendingRequest::save(const QString &location)
{
    Json entry = Json::object();
    entry["uri"] = toStd(location);
    entry["savedAt"] = toStd(IsoDateTime::fromQDateTime(m_clock.nowLocal()).toIsoString());
    m_slot.storage().write(SecureStorageService::kOAuthPending, dumpJson(entry));
}

std::optional<QString> OAuthPendingRequest::consume()
{
    const std::optional<QString> raw = m_slot.storage().read(SecureStorageService::kOAuthPending);
    if (!raw)
        return std::nullopt;
    try {
        m_slot.storage().storage().remove(SecureStorageService::kOAuthPending);
    } catch (const std::exception &e) {
        // The entry expires by its age anyway; the caller still gets its answer.
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] pending OAuth request not cleared: " + QString::fromUtf8(e.what());
    }
    const std::optional<Json> parsed = parseJson(*raw);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &entry = *parsed;
    const std::optional<QString> uri = stringAt(entry, "uri");
    const std::optional<QString> savedAt = stringAt(entry, "savedAt");
    if (!uri || !savedAt)
        return std::nullopt;
    const std::optional<IsoDateTime> saved = IsoDateTime::parse(*savedAt);
    if (!saved)
        return std::nullopt;
    const qint64 age = m_clock.nowUtc().toMSecsSinceEpoch() * 1000 - saved->microsSinceEpoch();
    if (age < 0 || age >= kValidMicros)
        return std::nullopt;
    return *uri;
}

} // namespace orvel
