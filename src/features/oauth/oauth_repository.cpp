#include "oauth_repository.h"

#include <QUrlQuery>

namespace orvel {

OAuthAuthorizeParams OAuthAuthorizeParams::fromUri(const QUrl &location)
{
    const QUrlQuery query(location);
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

} // namespace orvel
