#pragma once

#include "l10n/localization.h"
#include "unit/auth/auth_test_support.h"

#include <QTest>

namespace orvel::test {

// The HTTP stack of one stand-in instance, signed in as `userId`.
struct SignedInApi
{
    TokenVault vault;
    ApiStack api;

    SignedInApi(StandIn &standIn, const QString &userId)
        : api({candidate(standIn, 0)}, vault.service)
    {
        vault.service.saveTokens(standIn.issueToken(0, userId), QStringLiteral("rt-unused"));
    }
};

// The recorded requests of `method` whose path starts with `prefix`.
inline Json recordedMatching(const StandIn &s, const char *method, const QString &prefix)
{
    Json out = Json::array();
    for (const Json &r : s.requests(0)) {
        if (r.value("method", "") == method && toQString(r.value("path", "")).startsWith(prefix))
            out.push_back(r);
    }
    return out;
}

// A test-control call that must succeed.
inline void controlPost(const StandIn &s, const QString &path, const Json &body)
{
    QCOMPARE(s.call(0, "POST", path, body).status, 200);
}

// English texts for the duration of a test class.
struct EnglishTexts
{
    QString previous = Localization::instance().localeName();
    EnglishTexts() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    ~EnglishTexts() { Localization::instance().setLocaleName(previous); }
};

} // namespace orvel::test
