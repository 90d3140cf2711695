#include "core/api/api_exception.h"
#include "features/group_settings/presentation/channel_settings_view_model.h"
#include "features/group_settings/presentation/chat_invite_view_model.h"
#include "features/group_settings/presentation/conversation_share_view_model.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace orvel;

namespace {

// Holds fake answers back until the test lets them through, so a request can be caught in
// flight.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Open by default, so ungated tests run straight through. Set it before the request starts,
    // because a call looks at it just once, on arrival.
    bool closed = false;
    void open()
    {
        // Cleared before the signal: a resumed call may start another request at once, and that
        // one must find the gate open. The gate then stays open until a test closes it again.
        closed = false;
        emit opened();
    }
signals:
    void opened();
};

// A null or already destroyed gate lets the call through. The flag is tested once and not again
// after waking, so closing the gate anew does not hold calls that were already released.
QCoro::Task<> pass(QPointer<Gate> gate)
{
    if (gate && gate->closed)
        co_await qCoro(gate.data(), &Gate::opened);
}

// A fake call: records its argument, waits at the gate, then answers or throws.
template<typename T>
struct FakeCall
{
    QStringList calls;
    Gate gate;
    // Left unset, the call answers with a default-constructed T.
    std::optional<T> answer;
    // Wins over the answer when both are set, and stays in force for later calls until it is
    // reset.
    std::optional<ApiException> failure;

    // The callable points back at this object, so a FakeCall must stay in place and outlive the
    // view model that uses it. The tests declare the fakes first for that reason.
    std::function<QCoro::Task<T>(QString)> fn()
    {
        // The captured pointer lives in the closure, not in the coroutine frame, so the
        // std::function has to stay alive while a call is suspended. The argument is taken by
        // value and is therefore kept in the frame.
        return [this](QString arg) -> QCoro::Task<T> {
            calls << arg;
            // The argument is recorded before the wait and the outcome read after it, so a held
            // call is already counted and can still be given a different answer.
            co_await pass(&gate);
            if (failure)
                throw *failure;
            co_return T(answer.value_or(T()));
        };
    }
};

Json preview(std::initializer_list<std::pair<const std::string, Json>> keys)
{
    // Starts as an object, so that an empty key list still yields {} and not a null value.
    Json j = Json::object();
    for (const auto &[k, v] : keys)
        j[k] = v;
    return j;
}

const AppLocalizations &texts()
{
    // Looked up on each call, so the texts follow the latest setLocaleName.
    return Localization::instance().current();
}

} // namespace

// The invitation preview, channel settings and share section rules over fake data-source calls.
class TstChannelInvite : public QObject
{
    Q_OBJECT

    QStringList m_went;

    // The request for the preview starts as soon as the view model is built, so both fakes must be
    // set up beforehand. They are held by pointer and must outlive the returned object.
    std::unique_ptr<ChatInviteViewModel> invite(const QString &code, FakeCall<Json> &previewCall,
                                                FakeCall<Json> &joinCall)
    {
        ChatInviteViewModel::Deps d;
        d.code = code;
        d.preview = previewCall.fn();
        d.join = joinCall.fn();
        d.go = [this](const QString &l) { m_went << QStringLiteral("go ") + l; };
        return std::make_unique<ChatInviteViewModel>(std::move(d));
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    // QTest runs this before each test function and each data row, so navigation recorded by one
    // row cannot leak into the next.
    void init() { m_went.clear(); }

    // What a preview offers: open for a member, join while usable, else the reason.
    void invitePreviewTable_data()
    {
        // The problem column is checked on every row, also where a link can be joined or opened; a
        // link that names no problem reports notFound there too.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("problem");
        QTest::newRow("revoked") << R"({"usable":false,"problem":"revoked"})" << "problem" << "revoked";
        QTest::newRow("expired") << R"({"usable":false,"problem":"expired"})" << "problem" << "expired";
        QTest::newRow("exhausted") << R"({"usable":false,"problem":"exhausted"})" << "problem" << "exhausted";
        QTest::newRow("unknown problem") << R"({"usable":false,"problem":"banned"})" << "problem" << "notFound";
        QTest::newRow("unusable without problem") << R"({"usable":false})" << "problem" << "notFound";
        QTest::newRow("nothing said") << R"({})" << "problem" << "notFound";
        QTest::newRow("usable") << R"({"usable":true})" << "join" << "notFound";
        // Membership beats an unusable link: the action is open although the link is revoked. The
        // slash in the id is there to exercise path escaping, c/9 becoming c%2F9.
        QTest::newRow("member of unusable link")
            << R"({"usable":false,"problem":"revoked","alreadyMember":true,"conversationId":"c/9"})"
            << "open" << "revoked";
        // Only a JSON boolean counts as usable; the text "true" is treated like a missing value.
        QTest::newRow("usable given as text") << R"({"usable":"true"})" << "problem" << "notFound";
    }
    void invitePreviewTable()
    {
        QFETCH(QString, json);
        QFETCH(QString, action);
        QFETCH(QString, problem);
        FakeCall<Json> p, j;
        p.answer = Json::parse(json.toStdString());
        // Closed before the view model exists, since its constructor already sends the request.
        p.gate.closed = true;
        auto vm = invite(QStringLiteral("k7"), p, j);
        QVERIFY(vm->loading());
        QVERIFY(!vm->hasPreview());
        p.gate.open();
        QTRY_VERIFY(!vm->loading());
        QCOMPARE(p.calls, QStringList{QStringLiteral("k7")});
        QVERIFY(vm->hasPreview());
        QCOMPARE(vm->action(), action);
        QCOMPARE(vm->problemKind(), problem);
        // Both actions are tried on every row, and each has to ignore the call unless it is the
        // one on offer. On the open row a single entry in m_went shows that join added nothing.
        vm->open();
        vm->join();
        if (action == QLatin1String("open")) {
            // Straight to the conversation, its id kept one path segment.
            QCOMPARE(m_went, QStringList{QStringLiteral("go /dashboard/messenger/c%2F9")});
        } else {
            // The join row comes here as well: its fake has no answer set, so the reply holds no
            // conversation id to go to.
            QVERIFY(m_went.isEmpty());
        }
        QCOMPARE(j.calls.size(), action == QLatin1String("join") ? 1 : 0);
    }

    // Shown values: absent ones empty or zero, pictures only from web addresses.
    void invitePreviewValues()
    {
        FakeCall<Json> p, j;
        p.answer = preview({{"name", "Team"}, {"description", ""}, {"participantCount", 12},
                            {"avatarUrl", "file:///etc/passwd"}});
        auto vm = invite(QStringLiteral("k7"), p, j);
        QTRY_VERIFY(vm->hasPreview());
        QCOMPARE(vm->name(), u"Team");
        QCOMPARE(vm->description(), QString());
        QCOMPARE(vm->memberCount(), 12);
        QCOMPARE(vm->avatarUrl(), QString());
        QCOMPARE(texts().inviteMembers(12), u"members: 12");

        // A preview holding just a picture: the missing name reads as empty and the missing count
        // as 0.
        FakeCall<Json> p2;
        p2.answer = preview({{"avatarUrl", "https://cdn.test/a.png"}});
        auto other = invite(QStringLiteral("k8"), p2, j);
        QTRY_VERIFY(other->hasPreview());
        QCOMPARE(other->name(), QString());
        QCOMPARE(other->memberCount(), 0);
        QCOMPARE(other->avatarUrl(), u"https://cdn.test/a.png");
    }

    // A failed preview and a code that is not one path segment both show the link as not
    // valid; the latter asks nothing.
    void inviteNotFound()
    {
        FakeCall<Json> p, j;
        p.failure = ApiException(404, QStringLiteral("Invite not found"));
        auto failed = invite(QStringLiteral("gone"), p, j);
        QTRY_VERIFY(!failed->loading());
        QVERIFY(!failed->hasPreview());
        // Empty, not "problem": that action needs a preview that did arrive.
        QCOMPARE(failed->action(), QString());
        // An empty code would leave no segment, and "." or ".." would be resolved away as dot
        // segments of the path. The result is checked right after construction, without waiting,
        // because no request is under way.
        for (const QString &code : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            FakeCall<Json> none;
            auto vm = invite(code, none, j);
            QVERIFY(!vm->loading());
            QVERIFY(!vm->hasPreview());
            QVERIFY(none.calls.isEmpty());
        }
    }

    // Joining: one request at a time, then the conversation; without an id the button is idle
    // again after a reload; a failure reloads and keeps the old preview meanwhile.
    void inviteJoin()
    {
        FakeCall<Json> p, j;
        p.answer = preview({{"usable", true}, {"name", "Team"}});
        auto vm = invite(QStringLiteral("k7"), p, j);
        QTRY_VERIFY(vm->hasPreview());

        j.gate.closed = true;
        j.answer = preview({{"conversationId", "c1"}});
        vm->join();
        QVERIFY(vm->joining());
        // The second press comes while the first is held at the gate and must be dropped, so the
        // count stays at 1.
        vm->join();
        QCOMPARE(j.calls.size(), 1);
        j.gate.open();
        QTRY_COMPARE(m_went, QStringList{QStringLiteral("go /dashboard/messenger/c1")});
        // Still the first preview: a join that returns an id navigates without reloading.
        QCOMPARE(p.calls.size(), 1);

        m_went.clear();
        // Shares the fakes with the first view model, so the counts run on: this preview is call 2
        // and the reload after joining is call 3.
        auto silent = invite(QStringLiteral("k7"), p, j);
        QTRY_COMPARE(p.calls.size(), 2);
        QTRY_VERIFY(silent->hasPreview());
        // Changed only after the preview has arrived. The join reply names no conversation, so the
        // new state, and with it the open action, can come only from the reload.
        j.answer = preview({{"joined", true}});
        p.answer = preview({{"usable", false}, {"alreadyMember", true}, {"conversationId", "c1"}});
        silent->join();
        QTRY_COMPARE(p.calls.size(), 3);
        QTRY_COMPARE(silent->action(), u"open");
        QVERIFY(!silent->joining());
        QVERIFY(m_went.isEmpty());

        FakeCall<Json> p2, j2;
        p2.answer = preview({{"usable", true}, {"name", "Old"}});
        auto failing = invite(QStringLiteral("k9"), p2, j2);
        QTRY_VERIFY(failing->hasPreview());
        j2.failure = ApiException(410, QStringLiteral("gone"));
        // Closed after the first preview came through, so only the reload is held and the state
        // between the failed join and the fresh preview can be seen.
        p2.gate.closed = true;
        p2.answer = preview({{"usable", false}, {"problem", "exhausted"}, {"name", "New"}});
        failing->join();
        QTRY_COMPARE(p2.calls.size(), 2);
        // The button is released before the reload has finished, and the old name stays on show
        // until then.
        QVERIFY(!failing->joining());
        QCOMPARE(failing->name(), u"Old");
        p2.gate.open();
        QTRY_COMPARE(failing->problemKind(), u"exhausted");
        QCOMPARE(failing->action(), u"problem");
        QVERIFY(m_went.isEmpty());
    }

    // The invitation's two texts of its own, in English and Russian.
    void inviteTexts()
    {
        QCOMPARE(texts().inviteOpen(), u"Open");
        QCOMPARE(texts().inviteLinkCopied(), u"Link copied");
        Localization::instance().setLocaleName(QStringLiteral("ru"));
        // Copied out and compared only after English is restored: a failing QCOMPARE returns from
        // the test at once and would leave the wrong locale for the tests that follow.
        const QString open = texts().inviteOpen();
        const QString copied = texts().inviteLinkCopied();
        // For this locale the English text is expected.
        Localization::instance().setLocaleName(QStringLiteral("de"));
        const QString german = texts().inviteOpen();
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QCOMPARE(open, u"Открыть");
        QCOMPARE(copied, u"Ссылка скопирована");
        QCOMPARE(german, u"Open");
    }

    // QTest pairs the _data function with its test by name, so the two must be renamed together.
    void channelSettings_data();
    void channelSettings();
    void channelSaveAndDelete();
    void shareSection();
};

namespace {

struct ChannelFakes
{
    FakeCall<ChannelDetails> details;
    // Requests go here, while events takes what the page asks of its surroundings: reloading the
    // list, closing, navigating, building the share section.
    QStringList sent;
    // Shared by update and delete, so one closed gate holds either of them.
    Gate saveGate;
    std::optional<ApiException> saveFailure;
    std::optional<ApiException> deleteFailure;
    QStringList events;

    // The callables capture this object, so it must not move and must outlive the view model.
    ChannelSettingsViewModel::Deps deps()
    {
        ChannelSettingsViewModel::Deps d;
        d.channelId = QStringLiteral("ch1");
        d.details = details.fn();
        d.update = [this](QString id, QString name, QString description) -> QCoro::Task<ChannelDetails> {
            // The quotes make an empty value visible, as in patch ch1 '' 'about'. Passing the
            // three values in one arg call keeps a percent sign in a name from being taken for a
            // placeholder.
            sent << QStringLiteral("patch %1 '%2' '%3'").arg(id, name, description);
            co_await pass(&saveGate);
            if (saveFailure)
                throw *saveFailure;
            co_return ChannelDetails{};
        };
        d.remove = [this](QString id) -> QCoro::Task<> {
            sent << QStringLiteral("delete ") + id;
            co_await pass(&saveGate);
            if (deleteFailure)
                throw *deleteFailure;
        };
        d.reloadConversations = [this] { events << QStringLiteral("LoadConversations"); };
        d.close = [this] { events << QStringLiteral("close"); };
        d.go = [this](const QString &l) { events << QStringLiteral("go ") + l; };
        d.makeShare = [this](QString id, QString handle, QObject *parent) {
            events << QStringLiteral("share %1 '%2'").arg(id, handle);
            // Built without callables, since these tests only check that the section is created
            // and with which id and handle.
            return new ConversationShareViewModel({}, parent);
        };
        return d;
    }
};

// No role is nullopt. The description keeps its default, which the page must show as empty.
ChannelDetails channelAs(const std::optional<QString> &role)
{
    ChannelDetails c;
    c.id = QStringLiteral("ch1");
    c.name = QStringLiteral("News");
    c.myRole = role;
    c.publicUsername = QStringLiteral("news");
    return c;
}

} // namespace

// Who keeps the page and what each role sees.
void TstChannelInvite::channelSettings_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("owner");
    QTest::newRow("owner") << "OWNER" << true << true;
    QTest::newRow("admin") << "ADMIN" << true << false;
    QTest::newRow("member") << "MEMBER" << false << false;
    // Roles are matched in exact case, so this one is turned away like a plain member.
    QTest::newRow("lower-case owner") << "owner" << false << false;
    // The table cannot hold a missing role, so the test turns the empty string into nullopt.
    QTest::newRow("none") << "" << false << false;
}

void TstChannelInvite::channelSettings()
{
    QFETCH(QString, role);
    QFETCH(bool, stays);
    QFETCH(bool, owner);
    ChannelFakes f;
    f.details.answer = channelAs(role.isEmpty() ? std::nullopt : std::optional(role));
    f.details.gate.closed = true;
    ChannelSettingsViewModel vm(f.deps());
    QSignalSpy notices(&vm, &ChannelSettingsViewModel::notice);
    QVERIFY(vm.loading());
    // The role is not known yet, so the page may neither close nor build the share section.
    QVERIFY(f.events.isEmpty());
    f.details.gate.open();
    // Without a privileged role the page closes silently: one close event, no notice, no share
    // section.
    if (!stays) {
        QTRY_COMPARE(f.events, QStringList{QStringLiteral("close")});
        QCOMPARE(notices.count(), 0);
        QVERIFY(!vm.share());
        return;
    }
    QTRY_VERIFY(!vm.loading());
    QCOMPARE(f.details.calls, QStringList{QStringLiteral("ch1")});
    QCOMPARE(f.events, QStringList{QStringLiteral("share ch1 'news'")});
    QVERIFY(vm.share());
    QVERIFY(vm.privileged());
    QCOMPARE(vm.isOwner(), owner);
    QCOMPARE(vm.name(), u"News");
    QCOMPARE(vm.description(), QString());
    // Tried for both remaining roles: the owner's call sends one delete, the admin's sends
    // nothing.
    vm.deleteChannel();
    QCOMPARE(f.sent.size(), owner ? 1 : 0);
}

// Save trims and sends both keys, once at a time; a failed save or delete keeps the page with
// a message; the owner's delete reloads the list and lands on it.
void TstChannelInvite::channelSaveAndDelete()
{
    ChannelFakes f;
    f.details.answer = channelAs(QStringLiteral("OWNER"));
    ChannelSettingsViewModel vm(f.deps());
    QTRY_VERIFY(!vm.loading());
    QSignalSpy notices(&vm, &ChannelSettingsViewModel::notice);
    // Drops the share event from loading, so the lists compared below hold only the effects of
    // saving.
    f.events.clear();

    f.saveFailure = ApiException(400, QStringLiteral("bad name"));
    vm.save(QStringLiteral("  News 2 "), QString());
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), u"ApiException(400): bad name");
    QVERIFY(!vm.saving());
    QVERIFY(f.events.isEmpty());

    f.saveFailure.reset();
    // Holds the second save so that another save and a delete arrive while it runs. Both must be
    // ignored, which the list of exactly two patches confirms further down.
    f.saveGate.closed = true;
    vm.save(QString(), QStringLiteral("\tabout "));
    QVERIFY(vm.saving());
    vm.save(QStringLiteral("again"), QString());
    vm.deleteChannel();
    f.saveGate.open();
    QTRY_COMPARE(f.events, (QStringList{QStringLiteral("LoadConversations"), QStringLiteral("close")}));
    QCOMPARE(f.sent, (QStringList{QStringLiteral("patch ch1 'News 2' ''"),
                                  QStringLiteral("patch ch1 '' 'about'")}));

    // A fresh page for deleting, so its events are not mixed with those of the saves.
    ChannelFakes g;
    g.details.answer = channelAs(QStringLiteral("OWNER"));
    ChannelSettingsViewModel owner(g.deps());
    QTRY_VERIFY(!owner.loading());
    QSignalSpy ownerNotices(&owner, &ChannelSettingsViewModel::notice);
    g.events.clear();
    g.deleteFailure = ApiException(std::nullopt, QStringLiteral("error.noConnection"));
    owner.deleteChannel();
    QTRY_COMPARE(ownerNotices.count(), 1);
    QVERIFY(!owner.deleting());
    QVERIFY(g.events.isEmpty());
    // The failed delete has released the deleting flag, so the same page can try again. Success
    // ends in navigation to the list, not in close.
    g.deleteFailure.reset();
    owner.deleteChannel();
    QTRY_COMPARE(g.events, (QStringList{QStringLiteral("LoadConversations"),
                                        QStringLiteral("go /dashboard/messenger")}));

    // The field limits count characters of the text.
    QCOMPARE(ChannelSettingsViewModel::limited(QString(70, QLatin1Char('n')), 64).size(), 64);
    // This Cyrillic letter takes two bytes in UTF-8, so the text is 600 bytes long and still has
    // to pass uncut.
    QCOMPARE(ChannelSettingsViewModel::limited(QString(300, QChar(0x0436)), 300).size(), 300);
    QCOMPARE(ChannelSettingsViewModel::limited(QString(301, QLatin1Char('d')), 300).size(), 300);

    // A failed load shows the printed error and closes nothing.
    ChannelFakes h;
    h.details.failure = ApiException(500, QStringLiteral("down"));
    ChannelSettingsViewModel failed(h.deps());
    QTRY_VERIFY(!failed.loading());
    QCOMPARE(failed.error(), u"ApiException(500): down");
    // Empty also means that no share section was built for a channel that did not load.
    QVERIFY(h.events.isEmpty());
}

// The share section: list, create (busy shared with the handle), revoke, handle answers.
void TstChannelInvite::shareSection()
{
    // Plays the server's state: create appends to it, revoke removes from it and list returns a
    // copy. The lambdas refer to these locals, which are declared before the view model and so
    // outlive it.
    QList<Json> server{preview({{"code", "a"}, {"url", "https://x.test/invite/a"}})};
    QStringList calls;
    Gate gate;
    bool revokeFails = false;
    std::optional<ApiException> handleFailure;
    QStringList copied;
    ConversationShareViewModel::Deps d;
    d.conversationId = QStringLiteral("ch1");
    d.initialHandle = QStringLiteral("news");
    d.list = [&](QString id) -> QCoro::Task<QList<Json>> {
        calls << QStringLiteral("list ") + id;
        co_return QList<Json>(server);
    };
    d.create = [&](QString id) -> QCoro::Task<Json> {
        calls << QStringLiteral("create ") + id;
        co_await pass(&gate);
        server << preview({{"code", "b"}, {"url", "https://x.test/invite/b"}});
        // The reply is empty on purpose: the new link can reach the view model only if it asks for
        // the list again.
        co_return Json::object();
    };
    d.revoke = [&](QString code) -> QCoro::Task<> {
        calls << QStringLiteral("revoke ") + code;
        if (revokeFails)
            throw ApiException(404, QStringLiteral("Invite not found"));
        server.removeIf([&](const Json &j) { return j["code"] == code.toStdString(); });
        // With no co_await in the body, this statement is what makes the lambda a coroutine.
        co_return;
    };
    d.setHandle = [&](QString id, QString handle) -> QCoro::Task<Json> {
        calls << QStringLiteral("handle %1 '%2'").arg(id, handle);
        co_await pass(&gate);
        if (handleFailure)
            throw *handleFailure;
        co_return Json::object();
    };
    d.copy = [&](const QString &url) { copied << url; };
    ConversationShareViewModel vm(std::move(d));
    QSignalSpy notices(&vm, &ConversationShareViewModel::notice);
    QTRY_COMPARE(vm.invites().size(), 1);
    QCOMPARE(vm.initialHandle(), u"news");

    gate.closed = true;
    vm.create();
    QVERIFY(vm.busy());
    // Both calls come while the first create is held and must be dropped; a second create would
    // have left three invitations instead of two.
    vm.saveHandle(QStringLiteral("other"));
    vm.create();
    gate.open();
    QTRY_VERIFY(!vm.busy());
    QCOMPARE(vm.invites().size(), 2);
    QCOMPARE(vm.invites().at(1).toMap().value(QStringLiteral("url")).toString(),
             u"https://x.test/invite/b");

    revokeFails = true;
    calls.clear();
    vm.revoke(QStringLiteral("a"));
    QTRY_COMPARE(calls, QStringList{QStringLiteral("revoke a")});
    // Gives an unwanted reload time to show up. A failed revoke must not ask for the list again,
    // so the revoke stays the only call.
    QTest::qWait(20);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(vm.invites().size(), 2);
    revokeFails = false;
    vm.revoke(QStringLiteral("a"));
    QTRY_COMPARE(vm.invites().size(), 1);

    struct Case { std::optional<ApiException> failure; QString text; bool isError; };
    // Status 409 alone means the name is taken; other failures, a lost connection included, get
    // the general text. A null failure stands for success.
    const QList<Case> cases{
        {std::nullopt, texts().invitePublicNameSaved(), false},
        {ApiException(409, QStringLiteral("taken")), texts().invitePublicNameTaken(), true},
        {ApiException(400, QStringLiteral("bad form")), texts().invitePublicNameBad(), true},
        {ApiException::noConnection(), texts().invitePublicNameBad(), true},
        // Digits in a message are not a status.
        {ApiException(400, QStringLiteral("code 409 in text")), texts().invitePublicNameBad(), true},
    };
    for (const Case &c : cases) {
        handleFailure = c.failure;
        notices.clear();
        calls.clear();
        // The spaces around the handle must be gone by the time it is sent. The gate has been open
        // since the create step, so nothing holds this call.
        vm.saveHandle(QStringLiteral("  my_news "));
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(calls, QStringList{QStringLiteral("handle ch1 'my_news'")});
        QCOMPARE(notices.at(0).at(0).toString(), c.text);
        QCOMPARE(notices.at(0).at(1).toBool(), c.isError);
        QVERIFY(!vm.busy());
    }

    notices.clear();
    vm.copy(QStringLiteral("https://x.test/invite/a"));
    QCOMPARE(copied, QStringList{QStringLiteral("https://x.test/invite/a")});
    // Read without waiting: copying hands over the address and raises its notice within the call.
    QCOMPARE(notices.at(0).at(0).toString(), texts().inviteLinkCopied());
}

ORVEL_TEST(TstChannelInvite)
#include "tst_channel_invite.moc"
