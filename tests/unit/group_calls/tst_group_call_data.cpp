#include "features/group_calls/data/group_call_dtos.h"
#include "features/group_calls/data/group_call_remote_datasource.h"
#include "features/group_calls/data/group_call_repository_impl.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Leaves out endedAt, endedReason, host and invites, so a test that needs one of them sets it by
// key on its copy.
Json call(const char *id = "gc-1")
{
    return Json{{"id", id},
                {"livekitRoomName", "lk-1"},
                {"hostUserId", "u-host"},
                {"status", "ACTIVE"},
                {"startedAt", "2026-01-05T10:00:00.000Z"}};
}

// Carries no "user" object, so an invite built here is displayed under its user id until a test
// adds one. The call id is fixed to the default of call().
Json invite(const char *id, const char *userId, const char *status = "CALLING")
{
    return Json{{"id", id},
                {"groupCallId", "gc-1"},
                {"userId", userId},
                {"status", status},
                {"invitedAt", "2026-01-05T10:00:01.000Z"}};
}

// The parameters are Json rather than text so that a caller can pass nullptr and get a JSON null.
// The three keys are present in either case.
Json profile(const Json &first, const Json &last, const Json &avatar = nullptr)
{
    return Json{{"firstName", first}, {"lastName", last}, {"avatarUrl", avatar}};
}

// The list of calls an answer reads as, or the reader's failure.
std::variant<QList<GroupCallDto>, QString> read(const Json &body)
{
    // Only JsonFormatError counts as a rejected answer. An exception of another type leaves this
    // function and fails the test that called it.
    try {
        return ActiveGroupCallsResponseDto::fromJson(body).calls;
    } catch (const JsonFormatError &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

// The answer of the active group calls, its entities and the request against the stand-in.
class TstGroupCallData : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    // Runs once before the other tests. When the check fails here, Qt Test skips the remaining
    // functions of the class, including those that need no server.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }

    // Absent and null lists are empty; anything malformed rejects the whole answer.
    void readingTable_data()
    {
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("calls"); // -1: the answer fails
        // Compared only for the first call of a row that expects calls; the other rows put 0 here
        // as a filler.
        QTest::addColumn<int>("invites");
        // Starts from a fresh valid call and sets one key, replacing it ("status") or adding it
        // ("invites"). A failing row therefore fails because of that key alone.
        auto with = [](const char *key, const Json &value) {
            Json c = call();
            c[key] = value;
            return Json{{"calls", Json::array({c})}};
        };
        // The counterpart for required fields: a valid call with one key removed, not set to null.
        auto without = [](const char *key) {
            Json c = call();
            c.erase(key);
            return Json{{"calls", Json::array({c})}};
        };
        QTest::newRow("empty object") << Json::object() << 0 << 0;
        QTest::newRow("calls null") << Json{{"calls", nullptr}} << 0 << 0;
        QTest::newRow("no invites") << Json{{"calls", Json::array({call()})}} << 1 << 0;
        QTest::newRow("invites null") << with("invites", nullptr) << 1 << 0;
        QTest::newRow("two invites")
            << with("invites", Json::array({invite("i1", "u1"), invite("i2", "u2", "LEFT")})) << 1
            << 2;
        // Status names are matched with their case: "ACTIVE" from call() is read, "active" is not.
        QTest::newRow("lower-case status") << with("status", "active") << -1 << 0;
        QTest::newRow("unknown status") << with("status", "PAUSED") << -1 << 0;
        QTest::newRow("status missing") << without("status") << -1 << 0;
        QTest::newRow("id missing") << without("id") << -1 << 0;
        // A number is not converted to text, so 7 does not become the id "7".
        QTest::newRow("id a number") << with("id", 7) << -1 << 0;
        QTest::newRow("bad start time") << with("startedAt", "yesterday") << -1 << 0;
        // endedAt may be absent, but a value that is present has to be a real time: month 13 and
        // day 45 fail the answer.
        QTest::newRow("bad end time") << with("endedAt", "2026-13-45") << -1 << 0;
        QTest::newRow("endedReason a number") << with("endedReason", 3) << -1 << 0;
        QTest::newRow("host a text") << with("host", "u-host") << -1 << 0;
        // Null stands for an empty list, but another type in its place does not, even an empty
        // object.
        QTest::newRow("invites an object") << with("invites", Json::object()) << -1 << 0;
        QTest::newRow("invite element a text") << with("invites", Json::array({"i1"})) << -1 << 0;
        // The first invite is valid and the second has an unknown status. The expected result is a
        // failure, not a call with one invite left.
        QTest::newRow("one bad invite")
            << with("invites", Json::array({invite("i1", "u1"), invite("i2", "u2", "GONE")}))
            << -1 << 0;
        QTest::newRow("calls an object") << Json{{"calls", Json::object()}} << -1 << 0;
        // An empty array at the top level is refused, although the empty object in the first row
        // reads as no calls.
        QTest::newRow("not an object") << Json::array() << -1 << 0;
    }
    void readingTable()
    {
        QFETCH(Json, body);
        QFETCH(int, calls);
        QFETCH(int, invites);
        const auto result = read(body);
        // A row with -1 asks only that reading failed; the wording of the error is not compared.
        if (calls < 0) {
            QVERIFY(std::holds_alternative<QString>(result));
            return;
        }
        // std::get throws when the variant holds the other type, so the message is taken only
        // after holds_alternative has confirmed a text.
        QVERIFY2(std::holds_alternative<QList<GroupCallDto>>(result),
                 qPrintable(std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString()));
        const auto &list = std::get<QList<GroupCallDto>>(result);
        QCOMPARE(list.size(), calls);
        // first() needs a non-empty list, so rows that expect 0 calls stop at the size check.
        if (calls > 0)
            QCOMPARE(list.first().invites.size(), invites);
    }

    // Keys come back in the table's order, absent optionals as null, "endedAt": null included.
    void writingKeepsOrderAndNulls()
    {
        // One optional field is an explicit null (endedAt) and one is absent (endedReason); both
        // keys are expected in the output.
        Json c = call();
        c["endedAt"] = nullptr;
        c["status"] = "LOBBY";
        c["host"] = Json{{"id", "u-host"}};
        c["invites"] = Json::array({invite("i1", "u1")});
        const GroupCallDto dto = GroupCallDto::fromJson(c);
        QVERIFY(dto.status == GroupCallStatusDto::lobby);
        QVERIFY(!dto.endedAt);
        const Json out = dto.toJson();
        // Collected in iteration order, so the comparison also needs a Json type that keeps
        // insertion order. Sorted keys would begin with "endedAt" instead of "id".
        QStringList keys;
        for (auto it = out.begin(); it != out.end(); ++it)
            keys << toQString(it.key());
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // of macro arguments.
        QCOMPARE(keys, (QStringList{"id", "livekitRoomName", "hostUserId", "status", "startedAt",
                                    "endedAt", "endedReason", "host", "invites"}));
        QVERIFY(out["endedAt"].is_null());
        QCOMPARE(dumpJson(out["status"]), u"\"LOBBY\""_qs);
        // The host went in without a profile and comes out with "profile":null, after the id.
        QCOMPARE(dumpJson(out["host"]), u"{\"id\":\"u-host\",\"profile\":null}"_qs);
        QVERIFY(out["invites"][0]["respondedAt"].is_null());
        // What was written reads back as the same value.
        QCOMPARE(GroupCallDto::fromJson(out).toString(), dto.toString());
        QVERIFY(GroupCallDto::fromJson(out) == dto);
        QVERIFY(dto.toString().startsWith(u"GroupCallDto(id: gc-1, livekitRoomName: lk-1, "));
        QVERIFY(dto.toString().contains(u"status: GroupCallStatusDto.lobby"));
    }

    // Display names: trimmed first and last names, else the user id.
    void displayNames_data()
    {
        QTest::addColumn<Json>("host"); // null: no "host"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar"); // empty: none
        QTest::newRow("no host") << Json() << "u-host" << "";
        QTest::newRow("no profile") << Json{{"id", "u-host"}} << "u-host" << "";
        // "  Anna " loses its blanks and the null last name adds no trailing space.
        QTest::newRow("first name with blanks")
            << Json{{"id", "u-host"}, {"profile", profile("  Anna ", nullptr, "https://a/x.png")}}
            << "Anna" << "https://a/x.png";
        // Each part is trimmed before joining: "Anna" and " Petrova" give one space between them,
        // not two.
        QTest::newRow("both names")
            << Json{{"id", "u-host"}, {"profile", profile("Anna", " Petrova")}} << "Anna Petrova"
            << "";
        QTest::newRow("last name only")
            << Json{{"id", "u-host"}, {"profile", profile(nullptr, "Petrova")}} << "Petrova" << "";
        // Both names are present but trim to nothing, which counts as having no name, so the id is
        // used.
        QTest::newRow("blank names")
            << Json{{"id", "u-host"}, {"profile", profile("  ", " ")}} << "u-host" << "";
    }
    void displayNames()
    {
        QFETCH(Json, host);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        Json c = call();
        // A null column leaves the key out altogether; it does not write "host": null.
        if (!host.is_null())
            c["host"] = host;
        Json i = invite("i1", "u-inv");
        // The invitee borrows the host's profile under an id of its own, so one row checks both
        // name paths. Rows without a profile leave the invite without a user.
        if (!host.is_null() && host.contains("profile"))
            i["user"] = Json{{"id", "u-inv"}, {"profile", host["profile"]}};
        c["invites"] = Json::array({i});
        const GroupCall entity = GroupCallRepositoryImpl::toCallEntity(GroupCallDto::fromJson(c));
        QCOMPARE(entity.hostDisplayName, name);
        // An absent avatar and an empty one both match the empty column.
        QCOMPARE(entity.hostAvatarUrl.value_or(QString()), avatar);
        // Invitees follow the same rule with their own id as the fallback.
        QCOMPARE(entity.invites.first().displayName,
                 name == u"u-host" ? QStringLiteral("u-inv") : name);
        QVERIFY(entity.status == GroupCallStatus::active);
    }

    // Equality follows the invites' order; the printed form names the class first.
    void entityEquality()
    {
        // The same JSON is mapped twice to get two separate objects with equal content; the third
        // differs only in the order of its two invites.
        Json c = call();
        c["invites"] = Json::array({invite("i1", "u1"), invite("i2", "u2")});
        const GroupCall a = GroupCallRepositoryImpl::toCallEntity(GroupCallDto::fromJson(c));
        const GroupCall same = GroupCallRepositoryImpl::toCallEntity(GroupCallDto::fromJson(c));
        c["invites"] = Json::array({invite("i2", "u2"), invite("i1", "u1")});
        const GroupCall swapped = GroupCallRepositoryImpl::toCallEntity(GroupCallDto::fromJson(c));
        QVERIFY(a == same);
        // Equal values must hash alike to work as QHash keys. The hash of the swapped call is not
        // compared, since different values may collide.
        QCOMPARE(qHash(a), qHash(same));
        QVERIFY(a != swapped);
        QVERIFY(a.toString().startsWith(u"GroupCall(id: gc-1, "));
        QVERIFY(a.toString().contains(u"status: GroupCallStatus.active"));
        QVERIFY(a.toString().contains(u"status: GroupCallInviteStatus.calling"));
    }

    // The repository over the stand-in: names and avatars of a seeded answer, a malformed one
    // fails the request.
    void repositoryAgainstStandIn()
    {
        m_standIn.reset(0);
        // Each object below is built from the one before it, so the declaration order matters;
        // destruction runs in reverse.
        TokenVault vault;
        const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
        vault.service.saveTokens(tokens.first, tokens.second);
        ApiStack api(QStringList{candidate(m_standIn, 0)}, vault.service);
        GroupCallRemoteDatasource remote(*api.dio);
        GroupCallRepositoryImpl repository(remote);

        Json c = call();
        c["host"] = Json{{"id", "u-host"}, {"profile", profile("Helen", "Host", "https://h/a.png")}};
        // The two invites cover both cases: u1 has a profile with a first name only and shows as
        // "Ivan", u2 has no user object and shows as "u2".
        Json i1 = invite("i1", "u1", "JOINED");
        i1["user"] = Json{{"id", "u1"}, {"profile", profile("Ivan", nullptr, "https://i/a.png")}};
        i1["joinedAt"] = "2026-01-05T10:01:00.000Z";
        c["invites"] = Json::array({i1, invite("i2", "u2", "DECLINED")});
        // The seed has to be in place before the request, and its userId is the one the session
        // was made for.
        control(m_standIn, 0, QStringLiteral("/group-calls/active"),
                Json{{"userId", "u-demo"}, {"answer", Json{{"calls", Json::array({c})}}}});
        const auto ok = finish(repository.getActiveCallsForMe());
        QVERIFY2(ok.value, qPrintable(ok.otherError));
        QCOMPARE(ok.value->size(), 1);
        // A reference into ok, which has to stay alive for the checks that follow.
        const GroupCall &gc = ok.value->first();
        QCOMPARE(gc.hostDisplayName, u"Helen Host"_qs);
        QCOMPARE(gc.hostAvatarUrl.value_or(QString()), u"https://h/a.png"_qs);
        QCOMPARE(gc.invites.size(), 2);
        QCOMPARE(gc.invites[0].displayName, u"Ivan"_qs);
        QCOMPARE(gc.invites[0].avatarUrl.value_or(QString()), u"https://i/a.png"_qs);
        QVERIFY(gc.invites[0].joinedAt);
        QCOMPARE(gc.invites[1].displayName, u"u2"_qs);
        QVERIFY(gc.invites[1].status == GroupCallInviteStatus::declined);

        // Another user's seed is not this user's answer.
        control(m_standIn, 0, QStringLiteral("/group-calls/active"),
                Json{{"userId", "u-other"}, {"answer", Json{{"calls", Json::array({c})}}}});
        // c is still the valid call from above, so the missing host id is its only defect and the
        // error text has to name that field.
        c.erase("hostUserId");
        control(m_standIn, 0, QStringLiteral("/group-calls/active"),
                Json{{"userId", "u-demo"}, {"answer", Json{{"calls", Json::array({c})}}}});
        const auto bad = finish(repository.getActiveCallsForMe());
        QVERIFY(!bad.value);
        QVERIFY(bad.otherError.contains(u"hostUserId"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output is included at the end, after the
// class is complete.
ORVEL_TEST(TstGroupCallData)
#include "tst_group_call_data.moc"
