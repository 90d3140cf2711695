/*
 * Checks how raw organisation JSON becomes a TenantEntity and how the entity is written back, with
 * no network or cache involved. The reshape rows pass through read, which flattens the entity into
 * one line of text so that a single comparison covers status, role, email and members.
 * writtenForms then takes an entity through JSON, hash, text and equality.
 */
#include "features/tenant/domain/tenant_entities.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

Json tenantParsed(const char *text)
{
    return Json::parse(text);
}

// The reshaped record as a short text, or "fails".
QString read(const Json &raw, const std::optional<QString> &currentUser)
{
    try {
        const TenantEntity t = reshapeTenant(raw, currentUser);
        // A missing role, email or user id prints as "-", which keeps it distinct from an empty
        // string.
        QString out = QStringLiteral("kyb=") + kybStatusText(t.kybStatus) + QStringLiteral(" role=") +
                      (t.myRole ? tenantRoleText(*t.myRole) : QStringLiteral("-")) +
                      QStringLiteral(" email=") + t.email.value_or(QStringLiteral("-"));
        // Members are printed in entity order, so a reordering would change the text. A member's
        // email is not optional and prints as nothing between the bars when empty.
        for (const TenantMemberEntity &m : t.members)
            out += QStringLiteral(" [") + m.id + u'|' + m.email + u'|' +
                   m.userId.value_or(QStringLiteral("-")) + u'|' + tenantRoleText(m.role) + u']';
        return out;
    } catch (const JsonFormatError &) {
        // Only a format error turns into "fails"; any other exception escapes and fails the test.
        return QStringLiteral("fails");
    }
}

} // namespace

// Organisation records: the strict reading, the reshaping of the service's object, and the
// written forms.
class TstTenantRecords : public QObject
{
    Q_OBJECT
private slots:
    void reshape_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("currentUser"); // empty: none given
        QTest::addColumn<QString>("expected");
        // A missing kybStatus falls back to UNVERIFIED, and no members leaves the text without
        // brackets.
        QTest::newRow("id and name only") << R"({"id":"t","name":"N"})" << ""
                                          << "kyb=UNVERIFIED role=- email=-";
        QTest::newRow("UNVERIFIED") << R"({"id":"t","name":"N","kybStatus":"UNVERIFIED"})" << ""
                                    << "kyb=UNVERIFIED role=- email=-";
        // The fallback is for a missing status only. A status that is present but unknown rejects
        // the record.
        QTest::newRow("NONE fails") << R"({"id":"t","name":"N","kybStatus":"NONE"})" << ""
                                    << "fails";
        // Status names are matched with their case.
        QTest::newRow("lower case fails")
            << R"({"id":"t","name":"N","kybStatus":"unverified"})" << "" << "fails";
        QTest::newRow("contactEmail over email")
            << R"({"id":"t","name":"N","contactEmail":"c@x","email":"e@x"})" << ""
            << "kyb=UNVERIFIED role=- email=c@x";
        QTest::newRow("email alone is dropped")
            << R"({"id":"t","name":"N","email":"e@x"})" << "" << "kyb=UNVERIFIED role=- email=-";
        QTest::newRow("role as myRole") << R"({"id":"t","name":"N","role":"ADMIN"})" << ""
                                        << "kyb=UNVERIFIED role=ADMIN email=-";
        // With both fields present and no current user, myRole decides.
        QTest::newRow("myRole over role")
            << R"({"id":"t","name":"N","role":"ADMIN","myRole":"VIEWER"})" << ""
            << "kyb=UNVERIFIED role=VIEWER email=-";
        // myRole says VIEWER while the member entry of u-me says OPERATOR, so the next two rows
        // differ only in whether a current user is given.
        const char *team = R"({"id":"t","name":"N","myRole":"VIEWER","members":[
            {"id":"m1","role":"OWNER","user":{"id":"u-other","email":"o@x"}},
            {"id":"m2","role":"OPERATOR","user":{"id":"u-me","email":"me@x","firstName":"Me"}}]})";
        // The matching member's role beats even myRole.
        QTest::newRow("current user's member role") << team << "u-me"
            << "kyb=UNVERIFIED role=OPERATOR email=- [m1|o@x|u-other|OWNER] [m2|me@x|u-me|OPERATOR]";
        QTest::newRow("no current user") << team << ""
            << "kyb=UNVERIFIED role=VIEWER email=- [m1|o@x|u-other|OWNER] [m2|me@x|u-me|OPERATOR]";
        // A nested user may lack an email, which becomes empty: "[m||u|VIEWER]". With neither a
        // user nor an email, as two rows below, the record fails.
        QTest::newRow("user without email")
            << R"({"id":"t","name":"N","members":[{"id":"m","role":"VIEWER","user":{"id":"u"}}]})"
            << "" << "kyb=UNVERIFIED role=- email=- [m||u|VIEWER]";
        // Without a nested user the email is read from the member itself and the user id stays
        // unset.
        QTest::newRow("flat member")
            << R"({"id":"t","name":"N","members":[{"id":"m","role":"ADMIN","email":"a@x"}]})"
            << "" << "kyb=UNVERIFIED role=- email=- [m|a@x|-|ADMIN]";
        QTest::newRow("member without email or user")
            << R"({"id":"t","name":"N","members":[{"id":"m","role":"ADMIN"}]})" << "" << "fails";
        // One unreadable member rejects the whole organisation instead of being left out.
        QTest::newRow("unknown member role")
            << R"({"id":"t","name":"N","members":[{"id":"m","role":"GUEST","email":"a@x"}]})"
            << "" << "fails";
        QTest::newRow("no name") << R"({"id":"t"})" << "" << "fails";
        // An optional field may be missing, but when present it must have the right type.
        QTest::newRow("numeric website") << R"({"id":"t","name":"N","website":3})" << ""
                                         << "fails";
        QTest::newRow("members not a list") << R"({"id":"t","name":"N","members":{}})" << ""
                                            << "fails";
    }
    void reshape()
    {
        QFETCH(QString, raw);
        QFETCH(QString, currentUser);
        QFETCH(QString, expected);
        // Turns the empty column into "no current user", so reshapeTenant never receives an empty
        // id from this table.
        const std::optional<QString> user =
            currentUser.isEmpty() ? std::nullopt : std::optional<QString>(currentUser);
        // The row is parsed before read is entered, so broken JSON in the table raises an error
        // here and cannot pass as an expected "fails".
        QCOMPARE(read(Json::parse(raw.toStdString()), user), expected);
    }

    // Written forms read back equal; the text form names every field; member order counts.
    void writtenForms()
    {
        const TenantEntity t = reshapeTenant(
            tenantParsed(R"({"id":"t","name":"N","members":[{"id":"a","role":"OWNER","email":"a@x"},
                       {"id":"b","role":"VIEWER","email":"b@x"}]})"),
            std::nullopt);
        const Json json = t.toJson();
        // The defaulted status is written out although the input had none, and the missing role
        // below is written as null.
        QVERIFY(json["kybStatus"] == "UNVERIFIED");
        QVERIFY(json["myRole"].is_null());
        // Goes through dumped text, so the round trip covers serialising and parsing as well as
        // the in-memory object.
        QCOMPARE(TenantEntity::fromJson(Json::parse(json.dump())), t);
        // Equal entities must hash alike, or lookups in hashed containers would miss them.
        QCOMPARE(qHash(TenantEntity::fromJson(json)), qHash(t));
        QVERIFY(t.toString().startsWith(u"TenantEntity(id: t, name: N, description: null"));
        // Both copies hold the same two members; only their order differs, and that alone must
        // make them unequal.
        TenantEntity swapped = t;
        std::swap(swapped.members[0], swapped.members[1]);
        QVERIFY(swapped != t);
    }
};

ORVEL_TEST(TstTenantRecords)
#include "tst_tenant_records.moc"
