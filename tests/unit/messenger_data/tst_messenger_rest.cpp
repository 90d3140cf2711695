#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/messenger_data/messenger_rest_support.h"

#include <QTest>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace {

using Remote = MessengerRemoteDataSource;
using Call = QCoro::Task<Json> (*)(Remote &);

// Keeps the order of the items, so a row also checks the order of the result. Starting from an
// array makes an empty list "[]" and not "null".
template <typename T> Json idsOf(const QList<T> &items)
{
    Json out = Json::array();
    for (const T &item : items)
        out.push_back(toStd(item.id));
    return out;
}

// A read state is identified by its conversation, so it needs its own version. Overload resolution
// prefers this one to the template when both match.
Json idsOf(const QList<ConversationReadState> &items)
{
    Json out = Json::array();
    for (const auto &item : items)
        out.push_back(toStd(item.conversationId));
    return out;
}

// Wraps items that are already JSON in one array, so whole objects are compared and not just ids.
Json maps(const QList<Json> &items)
{
    Json out = Json::array();
    for (const Json &item : items)
        out.push_back(item);
    return out;
}

// A page answer as its message ids and cursor.
Json page(const Json &answer)
{
    // A missing list gives empty ids and a missing cursor gives null, so a row cannot tell an
    // absent cursor from one sent as null.
    Json ids = Json::array();
    for (const Json &m : answer.value("messages", Json::array()))
        ids.push_back(m["id"]);
    return Json{{"ids", ids}, {"nextCursor", answer.value("nextCursor", Json())}};
}

// The sync form has hasMore in addition, so its expected JSON has three keys where the one for
// getMessages has two. A missing cursor becomes null here as well.
Json page(const SyncResult &result)
{
    Json out = Json::object();
    out["ids"] = idsOf(result.messages);
    out["nextCursor"] = result.nextCursor ? Json(toStd(*result.nextCursor)) : Json();
    out["hasMore"] = result.hasMore;
    return out;
}

// The parse result is dereferenced without a check, so the text has to be a valid time; the
// callers pass literals.
IsoDateTime at(const char *text)
{
    return *IsoDateTime::parse(QString::fromLatin1(text));
}

// A macro and not a constant, because the compiler joins neighbouring string literals, and
// kPinnedAnswer is put together that way.
#define ORVEL_MESSAGE_M9                                                                           \
    R"({"id":"m9","conversationId":"c1","senderId":"u2","content":"x","sentAt":"2026-01-05T09:00:00.000Z"})"
const char *const kMessage = ORVEL_MESSAGE_M9;
const char *const kPinnedAnswer = "{\"messages\":[" ORVEL_MESSAGE_M9 "]}";

// Gives a lambda without captures, which is what converts to the function pointer Call. The
// expression may use ds and co_await. A comma inside braces but outside parentheses would split
// the macro argument, so rows that need such code or local variables write the lambda out.
#define CALL(expr) [](Remote &ds) -> QCoro::Task<Json> { co_return expr; }
// For calls without a result. The macro adds the co_await itself, so the expression is passed
// without one, and the row expects "null", the JSON of an empty Json().
#define NONE(expr)                                                                                 \
    [](Remote &ds) -> QCoro::Task<Json> {                                                          \
        co_await expr;                                                                             \
        co_return Json();                                                                          \
    }

// One row of the table. The fields are filled by position, so a field added in the middle would
// shift the values of the rows.
struct RestCase
{
    const char *name;
    // A plain function pointer: a row cannot capture test data, and values known at run time have
    // to come through something static.
    Call call;
    const char *method;
    const char *path;
    // Must not be nullptr, since it is dereferenced and compared; an empty string stands for no
    // query.
    const char *query;           // raw, as sent
    // The text "{}" and nullptr are different expectations: the first is an empty object that was
    // sent, the second no body.
    const char *body;            // JSON text, nullptr: none
    // An empty string is a third case, an answer with no body at all, used by the sync row without
    // cursor.
    const char *canned;          // answer JSON, nullptr: the route's demo data
    // Not compared when error is set. With nullptr the comparison would be skipped and any value
    // would pass.
    const char *expected;        // the result as JSON
    // Last and with a default, so that the rows expecting success can leave it out.
    const char *error = nullptr; // a substring of the expected failure instead
};

// Returns the same vector on each call, so an index written by requests_data() still names the
// same row in requests().
const std::vector<RestCase> &restCases()
{
    // Rows with the same leading number are variants of one call, such as with and without a
    // cursor, or an absent list in the answer.
    static const std::vector<RestCase> cases{
        {"1 fetchReadState", CALL(idsOf(co_await ds.fetchReadState())), "GET",
         "/messenger/read-state", "", nullptr,
         R"({"conversations":[{"conversationId":"c1","unread":2},{"conversationId":"c2"}]})",
         R"(["c1","c2"])"},
        {"1 fetchReadState absent list", CALL(idsOf(co_await ds.fetchReadState())), "GET",
         "/messenger/read-state", "", nullptr, "{}", "[]"},
        {"2 fetchConversationReadState",
         CALL(maps(co_await ds.fetchConversationReadState(QStringLiteral("c1")))), "GET",
         "/messenger/conversations/c1/read-state", "", nullptr, nullptr,
         R"([{"userId":"u1","lastReadAt":null},{"userId":"u2","lastReadAt":null}])"},
        {"2 fetchConversationReadState absent",
         CALL(maps(co_await ds.fetchConversationReadState(QStringLiteral("c1")))), "GET",
         "/messenger/conversations/c1/read-state", "", nullptr, "{}", "[]"},
        {"3 searchUsers", CALL(idsOf(co_await ds.searchUsers(QStringLiteral("al ice&x")))), "GET",
         "/messenger/users/search", "q=al%20ice%26x", nullptr,
         R"([{"id":"u1","email":"a@example.test"}])", R"(["u1"])"},
        {"4 subscribeToChannel", CALL(co_await ds.subscribeToChannel(QStringLiteral("ch1"))),
         "POST", "/messenger/channels/ch1/subscribe", "", "{}", nullptr,
         R"({"subscribed":true,"subscribersCount":3})"},
        {"5 unsubscribeFromChannel",
         CALL(co_await ds.unsubscribeFromChannel(QStringLiteral("ch1"))), "DELETE",
         "/messenger/channels/ch1/subscribe", "", nullptr, nullptr,
         R"({"subscribed":false,"subscribersCount":2})"},
        {"5 unsubscribeFromChannel non-object",
         CALL(co_await ds.unsubscribeFromChannel(QStringLiteral("ch1"))), "DELETE",
         "/messenger/channels/ch1/subscribe", "", nullptr, "[1,2]", "{}"},
        {"6 getPinnedMessages", CALL(idsOf(co_await ds.getPinnedMessages(QStringLiteral("c1")))),
         "GET", "/messenger/conversations/c1/pinned", "", nullptr, kPinnedAnswer, R"(["m9"])"},
        {"6 getPinnedMessages empty object",
         CALL(idsOf(co_await ds.getPinnedMessages(QStringLiteral("c1")))), "GET",
         "/messenger/conversations/c1/pinned", "", nullptr, "{}", "[]"},
        {"7 scheduleMessage",
         [](Remote &ds) -> QCoro::Task<Json> {
             // The time is given with an offset and must be sent in UTC: 12:00 at +02:00 becomes
             // "10:00:00.000Z" in the body below.
             const IsoDateTime when = at("2026-01-05T12:00:00+02:00");
             const std::optional<QString> reply = QStringLiteral("m1");
             const std::optional<QString> topic = QStringLiteral("t1");
             // The reply and the topic are set together here, so the body also fixes their order
             // after sendAt.
             co_return co_await ds.scheduleMessage(QStringLiteral("c1"), QStringLiteral("hi"), when,
                                                   reply, topic);
         },
         "POST", "/messenger/conversations/c1/scheduled", "",
         R"({"content":"hi","sendAt":"2026-01-05T10:00:00.000Z","replyToId":"m1","topicId":"t1"})",
         R"({"id":"s1"})", R"({"id":"s1"})"},
        {"7 scheduleMessage plain",
         [](Remote &ds) -> QCoro::Task<Json> {
             // A quarter of a second checks that the milliseconds survive: ".250Z" in the body.
             const IsoDateTime when = at("2026-01-05T10:00:00.250Z");
             // Without a reply or a topic the body has neither key, rather than the keys with
             // null.
             co_return co_await ds.scheduleMessage(QStringLiteral("c1"), QStringLiteral("hi"),
                                                   when);
         },
         "POST", "/messenger/conversations/c1/scheduled", "",
         R"({"content":"hi","sendAt":"2026-01-05T10:00:00.250Z"})", R"({"id":"s2"})",
         R"({"id":"s2"})"},
        {"8 previewInvite", CALL(co_await ds.previewInvite(QStringLiteral("demo-code"))), "GET",
         "/messenger/invites/demo-code", "", nullptr, nullptr,
         R"({"code":"demo-code","conversationId":"g1","name":"Demo group","memberCount":3})"},
        {"9 joinByInvite", CALL(co_await ds.joinByInvite(QStringLiteral("demo-code"))), "POST",
         "/messenger/invites/demo-code/join", "", "{}", nullptr,
         R"({"conversationId":"g1","joined":true})"},
        {"10 getOrCreateSavedConversation", CALL(toStd(co_await ds.getOrCreateSavedConversation())),
         "POST", "/messenger/saved", "", "{}", nullptr, R"("saved-u1")"},
        {"10 getOrCreateSavedConversation number",
         CALL(toStd(co_await ds.getOrCreateSavedConversation())), "POST", "/messenger/saved", "",
         "{}", R"({"conversationId":5})", "null",
         "SAVED conversation: missing conversationId in response"},
        {"11 transcribeVoice", CALL(toStd(co_await ds.transcribeVoice(QStringLiteral("m1")))),
         "POST", "/messenger/messages/m1/transcribe", "", "{}", nullptr, R"("demo transcript")"},
        {"11 transcribeVoice empty", CALL(toStd(co_await ds.transcribeVoice(QStringLiteral("m1")))),
         "POST", "/messenger/messages/m1/transcribe", "", "{}", "{}", R"("")"},
        {"12 forwardMessages",
         [](Remote &ds) -> QCoro::Task<Json> {
             // A named local stays alive in the coroutine frame until the awaited call has
             // finished.
             const QStringList ids{QStringLiteral("m1"), QStringLiteral("m2")};
             co_return idsOf(co_await ds.forwardMessages(QStringLiteral("c1"), ids));
         },
         "POST", "/messenger/conversations/c1/forward", "", R"({"messageIds":["m1","m2"]})",
         kPinnedAnswer, R"(["m9"])"},
        {"13 getMessages", CALL(page(co_await ds.getMessages(QStringLiteral("c1")))), "GET",
         "/messenger/conversations/c1/messages", "", nullptr, nullptr,
         R"({"ids":["m3","m2"],"nextCursor":"m2"})"},
        {"13 getMessages cursor and topic",
         [](Remote &ds) -> QCoro::Task<Json> {
             const std::optional<QString> cursor = QStringLiteral("m2");
             // The space checks the encoding in the raw query: it must go out as "%20", giving
             // "topicId=t%201".
             const std::optional<QString> topic = QStringLiteral("t 1");
             // The canned answer is an empty page with a null cursor, which must come back as the
             // end of the list and not as a failure.
             co_return page(co_await ds.getMessages(QStringLiteral("c1"), cursor, topic));
         },
         "GET", "/messenger/conversations/c1/messages", "cursor=m2&topicId=t%201", nullptr,
         R"({"messages":[],"nextCursor":null})", R"({"ids":[],"nextCursor":null})"},
        {"14 getSentContactRequests", CALL(maps(co_await ds.getSentContactRequests())), "GET",
         "/messenger/contacts/requests/sent", "", nullptr,
         R"([{"id":"r1","receiverId":"u2","status":"PENDING"}])",
         R"([{"id":"r1","receiverId":"u2","status":"PENDING"}])"},
        {"15 getConversations", CALL(idsOf(co_await ds.getConversations())), "GET",
         "/messenger/conversations", "", nullptr, nullptr, R"(["c1","g1"])"},
        {"16 getContactRequests", CALL(maps(co_await ds.getContactRequests())), "GET",
         "/messenger/contacts/requests", "", nullptr, nullptr,
         R"([{"id":"cr1","senderId":"u3","senderName":"Carol","senderUsername":"carol","senderAvatar":null,"status":"PENDING"}])"},
        {"17 listChannels", CALL(idsOf(co_await ds.listChannels(QString()))), "GET",
         "/messenger/channels", "limit=20&offset=0", nullptr, nullptr, R"(["ch1"])"},
        {"17 listChannels query", CALL(idsOf(co_await ds.listChannels(QStringLiteral("ne+ws")))),
         "GET", "/messenger/channels", "limit=20&offset=0&q=ne%2Bws", nullptr, nullptr, "[]"},
        {"18 getChannelDetails",
         CALL((co_await ds.getChannelDetails(QStringLiteral("ch1"))).toJson()), "GET",
         "/messenger/channels/ch1", "", nullptr, nullptr,
         R"({"id":"ch1","name":"News","description":"Demo channel","avatarUrl":null,"subscribersCount":2,"isSubscribed":false,"myRole":null,"publicUsername":"news"})"},
        {"19 listInvites", CALL(maps(co_await ds.listInvites(QStringLiteral("g1")))), "GET",
         "/messenger/conversations/g1/invites", "", nullptr, nullptr,
         R"([{"id":"inv1","code":"demo-code","conversationId":"g1"}])"},
        {"20 getLinkPreview",
         CALL((co_await ds.getLinkPreview(QStringLiteral("https://a.test/x?y=1&z=2")))
                  .value_or(Json("none"))),
         "GET", "/messenger/link-preview", "url=https%3A%2F%2Fa.test%2Fx%3Fy%3D1%26z%3D2", nullptr,
         nullptr,
         R"({"url":"https://a.test/x?y=1&z=2","title":"Preview of https://a.test/x?y=1&z=2","description":null,"image":null})"},
        {"20 getLinkPreview null url",
         CALL((co_await ds.getLinkPreview(QStringLiteral("x"))).value_or(Json("none"))), "GET",
         "/messenger/link-preview", "url=x", nullptr, R"({"url":null,"title":"t"})", R"("none")"},
        {"21 createConversation",
         CALL(toStd((co_await ds.createConversation(QStringLiteral("u2"))).id)), "POST",
         "/messenger/conversations", "", R"({"participantId":"u2"})", nullptr, R"("c1")"},
        {"22 sendContactRequest", CALL(co_await ds.sendContactRequest(QStringLiteral("u3"))),
         "POST", "/messenger/contacts/request", "", R"({"receiverId":"u3"})",
         R"({"id":"cr9","status":"PENDING"})", R"({"id":"cr9","status":"PENDING"})"},
        {"23 sync without cursor and body", CALL(page(co_await ds.sync())), "GET",
         "/messenger/sync", "limit=200", nullptr, "",
         R"({"ids":[],"nextCursor":null,"hasMore":false})"},
        {"23 sync with cursor", CALL(page(co_await ds.sync(QStringLiteral("m2")))), "GET",
         "/messenger/sync", "limit=200&cursor=m2", nullptr, nullptr,
         R"({"ids":["m3","m4"],"nextCursor":"m4","hasMore":false})"},
        {"24 dismissPins up to",
         [](Remote &ds) -> QCoro::Task<Json> {
             // Six fractional digits have to pass through unchanged in both directions; cutting
             // them to milliseconds would give ".123Z".
             const std::optional<IsoDateTime> upTo = at("2026-01-05T10:00:00.123456Z");
             co_return co_await ds.dismissPins(QStringLiteral("c1"), upTo);
         },
         "POST", "/messenger/conversations/c1/pinned/dismiss", "",
         R"({"upTo":"2026-01-05T10:00:00.123456Z"})", nullptr,
         R"({"pinsDismissedAt":"2026-01-05T10:00:00.123456Z"})"},
        {"24 dismissPins all", CALL(co_await ds.dismissPins(QStringLiteral("c1"), std::nullopt)),
         "POST", "/messenger/conversations/c1/pinned/dismiss", "", "{}", R"({"ok":true})",
         R"({"ok":true})"},
        {"25 unpinAll", CALL(co_await ds.unpinAll(QStringLiteral("c1"))), "DELETE",
         "/messenger/conversations/c1/pinned", "", nullptr, nullptr, R"({"unpinned":0})"},
        {"26 unpinMessage",
         CALL(co_await ds.unpinMessage(QStringLiteral("c1"), QStringLiteral("m1"))), "DELETE",
         "/messenger/conversations/c1/messages/m1/pin", "", nullptr, nullptr,
         R"({"pinned":false,"messageId":"m1","pinnedCount":0})"},
        {"27 pinMessage", CALL(co_await ds.pinMessage(QStringLiteral("c1"), QStringLiteral("m1"))),
         "POST", "/messenger/conversations/c1/messages/m1/pin", "", "{}", R"({"pinned":true})",
         R"({"pinned":true})"},
        {"28 rejectContactRequest", NONE(ds.rejectContactRequest(QStringLiteral("cr1"))), "PATCH",
         "/messenger/contacts/requests/cr1/reject", "", "{}", nullptr, "null"},
        {"29 acceptContactRequest", CALL(co_await ds.acceptContactRequest(QStringLiteral("cr1"))),
         "PATCH", "/messenger/contacts/requests/cr1/accept", "", "{}", nullptr,
         R"({"id":"cr1","status":"accepted"})"},
        {"30 unmuteConversation", NONE(ds.unmuteConversation(QStringLiteral("c1"))), "POST",
         "/messenger/conversations/c1/unmute", "", "{}", nullptr, "null"},
        {"31 setChatPinned on", NONE(ds.setChatPinned(QStringLiteral("c1"), true)), "POST",
         "/messenger/conversations/c1/chat-pin", "", "{}", nullptr, "null"},
        {"31 setChatPinned off", NONE(ds.setChatPinned(QStringLiteral("c1"), false)), "DELETE",
         "/messenger/conversations/c1/chat-pin", "", nullptr, nullptr, "null"},
        {"32 setArchived on", NONE(ds.setArchived(QStringLiteral("c1"), true)), "POST",
         "/messenger/conversations/c1/archive", "", "{}", nullptr, "null"},
        {"32 setArchived off", NONE(ds.setArchived(QStringLiteral("c1"), false)), "DELETE",
         "/messenger/conversations/c1/archive", "", nullptr, nullptr, "null"},
        {"33 saveDraft", NONE(ds.saveDraft(QStringLiteral("c1"), QStringLiteral(" draft "))), "PUT",
         "/messenger/conversations/c1/draft", "", R"({"text":" draft "})", nullptr, "null"},
        {"34 muteConversation without end",
         CALL(co_await ds.muteConversation(QStringLiteral("c1"), std::nullopt)), "POST",
         "/messenger/conversations/c1/mute", "", "{}", nullptr,
         R"({"muted":true,"mutedUntil":null})"},
        {"34 muteConversation 60", CALL(co_await ds.muteConversation(QStringLiteral("c1"), 60)),
         "POST", "/messenger/conversations/c1/mute", "", R"({"duration":60})",
         R"({"mutedUntil":"2026-01-05T11:00:00.000Z"})",
         R"({"mutedUntil":"2026-01-05T11:00:00.000Z"})"},
        {"35 updateGroupInfo topics only",
         [](Remote &ds) -> QCoro::Task<Json> {
             GroupInfoChanges changes;
             // One field set means one key in the body; the unset fields are left out, not sent as
             // null, so they cannot overwrite anything.
             changes.topicsEnabled = true;
             co_await ds.updateGroupInfo(QStringLiteral("g1"), changes);
             // The call has no result, so the row returns null and what it checks is the request.
             co_return Json();
         },
         "PATCH", "/messenger/conversations/g1", "", R"({"topicsEnabled":true})", nullptr, "null"},
        {"35 updateGroupInfo all",
         [](Remote &ds) -> QCoro::Task<Json> {
             // The fields are set in the reverse of the order expected in the body, so the key
             // order has to come from the data source and not from the assignments.
             GroupInfoChanges changes;
             changes.autoDeleteDays = 7;
             changes.topicsEnabled = true;
             // A value of false counts as set: "slowMode":false must be in the body, unlike a
             // field left alone.
             changes.slowMode = false;
             changes.description = QStringLiteral("d");
             changes.avatarUrl = QStringLiteral("a");
             changes.name = QStringLiteral("N");
             co_await ds.updateGroupInfo(QStringLiteral("g1"), changes);
             co_return Json();
         },
         "PATCH", "/messenger/conversations/g1", "",
         R"({"name":"N","avatarUrl":"a","description":"d","slowMode":false,"topicsEnabled":true,"autoDeleteDays":7})",
         nullptr, "null"},
        {"36 deleteGroup", NONE(ds.deleteGroup(QStringLiteral("g1"))), "DELETE",
         "/messenger/conversations/g1", "", nullptr, nullptr, "null"},
        {"37 leaveGroup", NONE(ds.leaveGroup(QStringLiteral("g1"))), "POST",
         "/messenger/conversations/g1/leave", "", "{}", nullptr, "null"},
        {"38 changeGroupMemberRole",
         NONE(ds.changeGroupMemberRole(QStringLiteral("g1"), QStringLiteral("u2"),
                                       QStringLiteral("ADMIN"))),
         "PATCH", "/messenger/conversations/g1/members/u2/role", "", R"({"role":"ADMIN"})", nullptr,
         "null"},
        {"39 removeGroupMember",
         NONE(ds.removeGroupMember(QStringLiteral("g1"), QStringLiteral("u2"))), "DELETE",
         "/messenger/conversations/g1/members/u2", "", nullptr, nullptr, "null"},
        {"40 addGroupMembers",
         [](Remote &ds) -> QCoro::Task<Json> {
             // Both ids go out in one request, in the order given.
             const QStringList ids{QStringLiteral("u4"), QStringLiteral("u5")};
             co_await ds.addGroupMembers(QStringLiteral("g1"), ids);
             co_return Json();
         },
         "POST", "/messenger/conversations/g1/members", "", R"({"userIds":["u4","u5"]})", nullptr,
         "null"},
        {"41 getGroupMembers", CALL(idsOf(co_await ds.getGroupMembers(QStringLiteral("g1")))),
         "GET", "/messenger/conversations/g1/members", "", nullptr, nullptr,
         R"(["gm1","gm2","gm3"])"},
        {"42 createGroupConversation",
         [](Remote &ds) -> QCoro::Task<Json> {
             // Two ids are sent but three participants are expected back, so the count has to come
             // from the answer and not from this list.
             const QStringList ids{QStringLiteral("u2"), QStringLiteral("u3")};
             const ConversationEntity c =
                 co_await ds.createGroupConversation(QStringLiteral("Team"), ids);
             const Json j = c.toJson();
             // Reduces the conversation to three values. The participants are compared by number
             // alone, hence 3 and not a list.
             co_return Json{{"type", j["type"]},
                            {"name", j["name"]},
                            {"participantIds", j["participantIds"].size()}};
         },
         "POST", "/messenger/conversations/group", "",
         R"({"name":"Team","participantIds":["u2","u3"]})", nullptr,
         R"({"type":"GROUP","name":"Team","participantIds":3})"},
        {"43 deleteChannel", NONE(ds.deleteChannel(QStringLiteral("ch1"))), "DELETE",
         "/messenger/channels/ch1", "", nullptr, nullptr, "null"},
        {"44 updateChannel",
         [](Remote &ds) -> QCoro::Task<Json> {
             const ChannelDetails d = co_await ds.updateChannel(
                 QStringLiteral("ch1"), QStringLiteral("N"), QStringLiteral("D"));
             // An unset name or description becomes an empty string, so the comparison fails with
             // a readable difference instead of reading an empty optional.
             co_return Json{{"name", toStd(d.name.value_or(QString()))},
                            {"description", toStd(d.description.value_or(QString()))}};
         },
         "PATCH", "/messenger/channels/ch1", "", R"({"name":"N","description":"D"})", nullptr,
         R"({"name":"N","description":"D"})"},
        {"45 setPublicUsername clear",
         CALL(co_await ds.setPublicUsername(QStringLiteral("g1"), std::nullopt)), "PUT",
         "/messenger/conversations/g1/public-username", "", R"({"username":null})", nullptr,
         R"({"publicUsername":null})"},
        {"45 setPublicUsername",
         CALL(co_await ds.setPublicUsername(QStringLiteral("g1"), QStringLiteral("grp"))), "PUT",
         "/messenger/conversations/g1/public-username", "", R"({"username":"grp"})", nullptr,
         R"({"publicUsername":"grp"})"},
        {"46 createInvite", CALL(co_await ds.createInvite(QStringLiteral("g1"))), "POST",
         "/messenger/conversations/g1/invites", "", "{}", R"({"id":"inv2","code":"x"})",
         R"({"id":"inv2","code":"x"})"},
        {"47 revokeInvite", NONE(ds.revokeInvite(QStringLiteral("inv1"))), "DELETE",
         "/messenger/invites/inv1", "", nullptr, nullptr, "null"},
    };
    return cases;
}

// The parameters live in the coroutine frame while the call runs. The data source is held by
// reference, so it has to outlive the task; it belongs to the fixture.
QCoro::Task<Json> runCase(Call call, Remote &remote)
{
    co_return co_await call(remote);
}

} // namespace

class TstMessengerRest : public QObject
{
    Q_OBJECT
    MessengerRestFixture f;

    // Turns a call into an Outcome, which keeps the value, the API error, the raw HTTP error and
    // other failures apart. Tests check done or the value before they look further.
    Outcome<Json> run(Call call) { return finish(runCase(call, *f.remote)); }

private slots:
    // A failure here makes Qt Test skip the test functions, so they do not run against a service
    // that is not there.
    void initTestCase() { QVERIFY2(f.start(), qPrintable(f.standIn->error())); }
    void cleanupTestCase() { f.stop(); }
    // Qt Test calls this before each data row as well as before each test function, so one row
    // does not see the requests of another.
    void init()
    {
        f.standIn->reset(0);
        // Added after the reset, so that every row starts with a pending request cr1: one row
        // lists it, one rejects it and one accepts it, in whatever order they run. This control
        // call is not among the recorded requests, or the count of 1 in requests() would fail.
        control(*f.standIn, 0, QStringLiteral("/contact-requests"), Json{{"id", "cr1"}});
    }

    // A row sent with the wrong method, path, query or body (or its key order), or its answer
    // read wrongly.
    void requests_data()
    {
        // The row carries an index; requests() looks the case up again in the same static table.
        QTest::addColumn<int>("index");
        const auto &cases = restCases();
        for (size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }
    void requests()
    {
        QFETCH(int, index);
        const RestCase &c = restCases()[size_t(index)];
        // The answer has to be in place before the call runs. With canned null this step is
        // skipped and the route answers from its demo data; an empty string becomes nullopt, an
        // answer without a body.
        if (c.canned)
            f.answer(c.method, QString::fromLatin1(c.path),
                     *c.canned ? std::optional<Json>(J(c.canned)) : std::nullopt);

        const Outcome<Json> outcome = run(c.call);
        // Checked first, because an unfinished call has neither a value nor an error worth
        // comparing.
        QVERIFY(outcome.done);
        // A substring is enough here, and the request is still checked below: the call in such a
        // row fails on reading the answer, after the request went out.
        if (c.error) {
            QVERIFY2(outcome.otherError.contains(QString::fromLatin1(c.error)),
                     qPrintable(outcome.otherError));
        } else {
            // Joins both error texts, so the failure message shows the reason whichever kind of
            // error it was.
            QVERIFY2(outcome.value.has_value(),
                     qPrintable(outcome.otherError +
                                (outcome.apiError ? outcome.apiError->message() : QString())));
            if (c.expected)
                QCOMPARE_JSON(*outcome.value, J(c.expected));
        }

        const Json records = f.requests();
        // Exactly one request per call: a retry or an extra lookup would fail here even with a
        // correct result.
        QCOMPARE(int(records.size()), 1);
        const Json &r = records[0];
        QCOMPARE(toQString(r["method"]), QString::fromLatin1(c.method));
        QCOMPARE(toQString(r["path"]), QString::fromLatin1(c.path));
        // Routes of another area (contact requests) do not note the raw query.
        if (r.contains("rawQuery"))
            QCOMPARE(toQString(r["rawQuery"]), QString::fromLatin1(c.query));
        else
            QVERIFY(r["query"].empty() && !*c.query);
        // A request without a body is recorded as null, so a row with body nullptr fails if "{}"
        // was sent, and the other way round.
        QCOMPARE_JSON(r["body"], c.body ? J(c.body) : Json());
    }

    // A failure of the service reaches callers as ApiException, except sync's, which is the
    // raw client's HttpError.
    void failureKinds()
    {
        // The canned 500 replaces the demo answer of this route for the current test.
        f.answer("GET", QStringLiteral("/messenger/conversations"), J(R"({"message":"boom"})"),
                 500);
        const auto list = run(CALL(idsOf(co_await ds.getConversations())));
        QVERIFY(list.apiError.has_value());
        // The status is read the same way in both halves of the test although the error kinds
        // differ; has_value() is what tells them apart.
        QCOMPARE(list.status(), 500);

        f.answer("GET", QStringLiteral("/messenger/sync"), J(R"({"message":"boom"})"), 500);
        // The same failure on another route. Code that catches just ApiException would miss this
        // one, so a change of the error kind here affects the callers of sync.
        const auto sync = run(CALL(page(co_await ds.sync())));
        QVERIFY(sync.httpError.has_value());
        QCOMPARE(sync.status(), 500);
    }

    // A file sent through a client of another service arrives as a path on the service that
    // sent it ("not a web address" before): pages, sync and pins resolve it against the
    // service that answered; absolute and scheme-relative addresses stay as they were.
    void relativeFileAddressesResolved()
    {
        // Holds one address of each kind: a path on the service, an absolute address and a
        // scheme-relative one. Inside this function the name hides the page() helpers, so the
        // calls below return their results unreduced.
        const char *page =
            R"({"messages":[{"id":"m1","conversationId":"c1","senderId":"u2","content":"",)"
            R"("sentAt":"2026-01-05T09:00:00.000Z","fileUrl":"/files/%D0%B4.txt",)"
            R"("thumbnailLargeUrl":"https://cdn.test/t.jpg","thumbnailMediumUrl":"//x.test/m"}]})";
        // A missing address becomes an empty string, so an address lost on the way shows up as a
        // difference.
        const auto files = [](const MessageEntity &m) {
            return Json{{"fileUrl", toStd(m.fileUrl.value_or(QString()))},
                        {"thumbnailLargeUrl", toStd(m.thumbnailLargeUrl.value_or(QString()))},
                        {"thumbnailMediumUrl", toStd(m.thumbnailMediumUrl.value_or(QString()))}};
        };
        // Removes the path of the base address and leaves scheme, host and port, because a file
        // path that starts with "/" counts from the root of the service and not from the API's own
        // path.
        const QString origin = f.standIn->baseUrl(0).toString(QUrl::RemovePath);
        // The percent-encoded name has to stay as it is; encoding it a second time would turn
        // "%D0" into "%25D0".
        const Json expected{{"fileUrl", toStd(origin + QStringLiteral("/files/%D0%B4.txt"))},
                            {"thumbnailLargeUrl", "https://cdn.test/t.jpg"},
                            {"thumbnailMediumUrl", "//x.test/m"}};
        f.answer("GET", QStringLiteral("/messenger/conversations/c1/messages"), J(page));
        const auto pageAnswer = run(CALL(co_await ds.getMessages(QStringLiteral("c1"))));
        QVERIFY(pageAnswer.value);
        // The page comes back as raw JSON and the entity is built here, so the addresses must
        // already be resolved in that JSON and not while an entity is made from it.
        QCOMPARE_JSON(files(MessageEntity::fromJson((*pageAnswer.value)["messages"][0])), expected);

        f.answer("GET", QStringLiteral("/messenger/sync"), J(page));
        // Called without run(), which carries nothing but Json, because the entities themselves
        // are needed here.
        auto synced = finish(f.remote->sync());
        // The size is checked before the first element is read.
        QVERIFY(synced.value && synced.value->messages.size() == 1);
        QCOMPARE_JSON(files(synced.value->messages[0]), expected);

        f.answer("GET", QStringLiteral("/messenger/conversations/c1/pinned"), J(page));
        // The answer has the same shape as a page, but it is read into a plain list, so this path
        // needs its own check.
        auto pinned = finish(f.remote->getPinnedMessages(QStringLiteral("c1")));
        QVERIFY(pinned.value && pinned.value->size() == 1);
        QCOMPARE_JSON(files(pinned.value->at(0)), expected);
    }

    // An answer of the wrong shape as a whole fails as a format error, not as an empty list.
    void wrongShapeFails()
    {
        // Valid JSON with status 200 but an object where a list belongs, so the failure can only
        // come from reading it.
        f.answer("GET", QStringLiteral("/messenger/conversations"), J(R"({"items":[]})"));
        const auto outcome = run(CALL(idsOf(co_await ds.getConversations())));
        // No ApiException, since the service did not report a failure. An empty list here would
        // look to the user as if the conversations were gone.
        QVERIFY(!outcome.value && !outcome.apiError);
        QVERIFY2(outcome.otherError.contains(u"expected list"), qPrintable(outcome.otherError));
    }

    // One malformed conversation or message hides the whole list or page.
    void malformedElementSkipped_data()
    {
        // Selects the branch: 0 is the conversation list and 1 the sync page. They log under
        // different prefixes.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("logPrefix");
        QTest::newRow("conversations") << 0 << QStringLiteral("[messenger-api] skipped malformed");
        QTest::newRow("sync page") << 1 << QStringLiteral("[messenger-sync] skipped malformed");
    }
    void malformedElementSkipped()
    {
        QFETCH(int, which);
        QFETCH(QString, logPrefix);
        // Has to exist before the call, as the skipped element is logged while the answer is being
        // read.
        LogCapture log;
        Outcome<Json> outcome;
        if (which == 0) {
            // The entry c2 is malformed because of a number among its participant ids. The empty
            // list of c1 is valid, so c1 and c3 remain, in their order.
            f.answer("GET", QStringLiteral("/messenger/conversations"),
                     J(R"([{"id":"c1","participantIds":[]},{"id":"c2","participantIds":[7]},
                           {"id":"c3","participantIds":["u1"]}])"));
            outcome = run(CALL(idsOf(co_await ds.getConversations())));
            QVERIFY(outcome.value);
            QCOMPARE_JSON(*outcome.value, J(R"(["c1","c3"])"));
        } else {
            // The page is joined at run time from a good message and one with nothing but an id.
            // The temporary string lives until the end of the full statement, long enough for J()
            // to parse it.
            f.answer("GET", QStringLiteral("/messenger/sync"),
                     J((std::string(R"({"messages":[)") + kMessage +
                        R"(,{"id":"bad"}],"nextCursor":"m9","hasMore":true})")
                           .c_str()));
            outcome = run(CALL(page(co_await ds.sync())));
            QVERIFY(outcome.value);
            // The cursor and hasMore are kept although an element was dropped, so the next sync
            // continues after this page instead of asking for it again.
            QCOMPARE_JSON(*outcome.value, J(R"({"ids":["m9"],"nextCursor":"m9","hasMore":true})"));
        }
        const QStringList lines = log.startingWith(logPrefix);
        // One line for one bad element; the good ones are not mentioned.
        QCOMPARE(lines.size(), 1);
        // The line has to name the field at fault, which is what makes a skipped conversation
        // traceable.
        if (which == 0)
            QVERIFY2(lines[0].contains(u"ConversationEntity.participantIds"), qPrintable(lines[0]));
    }

    // An id, code or cursor from outside changes the route or adds query items.
    void outsideValuesStayIntact_data()
    {
        // The rows hold characters with a meaning in an address; each value has to arrive exactly
        // as written.
        QTest::addColumn<QString>("value");
        QTest::newRow("slash") << QStringLiteral("a/b");
        // Joined in without encoding, this would climb out of the intended route and name another
        // one, with "?" cutting off the rest.
        QTest::newRow("dot segments") << QStringLiteral("x/../../conversations/c1/leave?");
        // Begins with two dots but is not a dot segment, so it has to pass; a check for a ".."
        // prefix would wrongly refuse it.
        QTest::newRow("leading dots") << QStringLiteral("..x");
        QTest::newRow("query and fragment") << QStringLiteral("q?x=1#frag");
        // In a query, "q=a&b=c" without encoding would arrive as two items, q with "a" and b with
        // "c".
        QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
        // Many servers read "+" in a query as a space, so the plus has to be encoded for both
        // characters to survive.
        QTest::newRow("plus and space") << QStringLiteral("a+b c");
        // The text already looks encoded. Its percent sign must be encoded again, giving
        // "100%252F", or it would arrive as "100/".
        QTest::newRow("percent") << QStringLiteral("100%2F");
        // The last character lies outside the basic plane and takes two units in a QString, so
        // encoding unit by unit would break it.
        QTest::newRow("non-ascii") << QStringLiteral("Привет 😀");
    }
    void outsideValuesStayIntact()
    {
        QFETCH(QString, value);
        // Paths: the value is one segment of the intended route.
        m_value = value;
        // The lambda cannot capture the fetched value, so it reads it through current(), which
        // returns what was stored in m_value just before.
        const Outcome<Json> join = run(CALL(co_await ds.joinByInvite(current())));
        QVERIFY(join.done);
        // The same value fills two segments of one path, so a separator that slipped through would
        // shift the second one.
        const Outcome<Json> pin = run(CALL(co_await ds.pinMessage(current(), current())));
        QVERIFY(pin.done);
        // Here the value is the last segment, where a stray "?" or "#" would silently cut the
        // address.
        const Outcome<Json> member =
            run(NONE(ds.removeGroupMember(QStringLiteral("g1"), current())));
        QVERIFY(member.done);
        // Queries: the value is one intact item.
        const Outcome<Json> messages = run([](Remote &ds) -> QCoro::Task<Json> {
            // A copy read inside the coroutine, used for both query items; the outer variable of
            // the same name is not captured.
            const std::optional<QString> value = current();
            co_return co_await ds.getMessages(QStringLiteral("c1"), value, value);
        });
        QVERIFY(messages.done);
        const Outcome<Json> search = run(CALL(idsOf(co_await ds.searchUsers(current()))));
        QVERIFY(search.done);

        const Json records = f.requests();
        // The records are read by position below, so they must match the five calls above in
        // number and order.
        QCOMPARE(int(records.size()), 5);
        const std::string v = toStd(value);
        // Compares the route pattern the service matched: a value with an unencoded slash would
        // match another route or none.
        QCOMPARE(toQString(records[0].value("route", Json())),
                 QStringLiteral("POST /messenger/invites/:code/join"));
        // The parameters are compared after decoding, so they must equal the original text and not
        // its encoded form.
        QCOMPARE_JSON(records[0].value("params", Json()), Json({{"code", v}}));
        QCOMPARE(toQString(records[1].value("route", Json())),
                 QStringLiteral(
                     "POST /messenger/conversations/:conversationId/messages/:messageId/pin"));
        QCOMPARE_JSON(records[1].value("params", Json()),
                      Json({{"conversationId", v}, {"messageId", v}}));
        QCOMPARE(toQString(records[2].value("route", Json())),
                 QStringLiteral("DELETE /messenger/conversations/:conversationId/members/:userId"));
        QCOMPARE_JSON(records[2].value("params", Json()),
                      Json({{"conversationId", "g1"}, {"userId", v}}));
        // The whole query object is compared, so an item added by the value would fail here as
        // well as a changed one.
        QCOMPARE_JSON(records[3].value("query", Json()), Json({{"cursor", v}, {"topicId", v}}));
        QCOMPARE_JSON(records[4].value("query", Json()), Json({{"q", v}}));
    }

    // An empty id, "." or ".." would address the parent route even when encoded.
    void dotAndEmptySegmentsRefused_data()
    {
        // The fourth case close to these, "..x", is accepted in the test above; just the exact
        // values are refused.
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }
    void dotAndEmptySegmentsRefused()
    {
        QFETCH(QString, value);
        m_value = value;
        // Puts the value into different positions, including either one of two segments, so a
        // check on the first or the last segment alone would not pass.
        const Call calls[] = {
            CALL(co_await ds.joinByInvite(current())),
            CALL(co_await ds.pinMessage(QStringLiteral("c1"), current())),
            CALL(co_await ds.pinMessage(current(), QStringLiteral("m1"))),
            NONE(ds.removeGroupMember(QStringLiteral("g1"), current())),
            NONE(ds.revokeInvite(current())),
            CALL(co_await ds.unsubscribeFromChannel(current())),
        };
        for (Call call : calls) {
            const Outcome<Json> outcome = run(call);
            // A refusal is neither a result nor an error from the service; it is reported as
            // another kind of failure.
            QVERIFY(outcome.done && !outcome.value && !outcome.apiError);
            QVERIFY2(outcome.otherError.startsWith(u"invalid "), qPrintable(outcome.otherError));
        }
        // Counts over all six calls: the refusal happens before anything is sent, so no parent
        // route such as the conversation itself is reached by a DELETE.
        QCOMPARE(int(f.requests().size()), 0);
    }

private:
    // Static, because the calls are captureless lambdas without a this pointer; being defined
    // inside the class, they may still use this private function.
    static QString current() { return m_value; }
    // Shared by the whole class, so a test has to set it before it runs a call that uses
    // current(). This works because the calls run one after another.
    static inline QString m_value;
};

// Registers the class with the test runner; the generated .moc code has to follow the class, since
// Q_OBJECT is used in a .cpp file.
ORVEL_TEST(TstMessengerRest)
#include "tst_messenger_rest.moc"
