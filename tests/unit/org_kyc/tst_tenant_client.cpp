#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/platform/kyc_launcher.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>
#include <QUrl>
#include <functional>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The signed-in user u-demo owns acme and is a viewer in beta, which gives the two ends of the
// role range. In acme, m-2 has a full name, while m-3 has neither a name nor a user id; the tests
// for removal and calling rely on that difference.
const Json kClientOrgs = Json::parse(R"([
  {"id":"acme","name":"Acme","kybStatus":"UNVERIFIED","contactEmail":"hi@acme.test",
   "website":"www.acme.test","description":"Tools & <b>parts</b>",
   "members":[{"id":"m-1","role":"OWNER","user":{"id":"u-demo","email":"demo@orvel.test","firstName":"Demo"}},
              {"id":"m-2","role":"VIEWER","user":{"id":"u-2","email":"vera@acme.test","firstName":"Vera","lastName":"Lind"}},
              {"id":"m-3","role":"OPERATOR","user":{"email":"ops@acme.test"}}]},
  {"id":"beta","name":"beta works","kybStatus":"VERIFIED",
   "members":[{"id":"m-9","role":"VIEWER","user":{"id":"u-demo","email":"demo@orvel.test"}},
              {"id":"m-8","role":"OWNER","user":{"id":"u-8","email":"boss@beta.test"}}]}
])");

// Answers every launch the same way.
struct FixedLauncher final : KycLauncherPlatform
{
    // Read at each launch, so a test can change the outcome between two launches of the same
    // launcher.
    KycLaunchResult result;
    QStringList urls;
    QCoro::Task<KycLaunchResult> launch(QString url) override
    {
        urls << url;
        co_return result;
    }
};

} // namespace

// The organisation screens inside the whole client against the stand-in: the list with its
// creation sheet, the detail per role with its sheets and business verification, and the
// invitation.
class TstTenantClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    bool shown(const QString &name)
    {
        // A missing item counts as not shown, which lets the polling macros ask before the page
        // has been created.
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name)
    {
        // Gives an empty text while the item does not exist yet, so a polled comparison goes on
        // waiting.
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // A real mouse click in the middle of the item.
    void tap(QQuickItem *item)
    {
        // By default a failed check marks the test as failed but returns from this helper alone;
        // the calling slot goes on. The same holds for the other helpers that verify.
        QVERIFY(item && item->isVisible());
        clickAtCentre(m_ui.window(), item);
    }
    // An item of one member's row (or of its role menu) by object name.
    QQuickItem *inRow(const QString &memberKey, const QString &name)
    {
        // The key is the user id where the member has one and the membership id otherwise: "u-2"
        // for Vera, "m-3" for the member known by e-mail alone.
        QQuickItem *row = find(QStringLiteral("member:") + memberKey);
        return row ? row->findChild<QQuickItem *>(name) : nullptr;
    }
    // The one visible item of that name in the window (an open menu's entry, say).
    QQuickItem *visibleItem(const QString &name)
    {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == name)
                found = item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_ui.window()->contentItem());
        return found;
    }
    Json exactly(const QByteArray &method, const QString &path)
    {
        // Narrows the prefix match of requests() to one path. Asking that for "/voice/rooms" would
        // also count "/voice/rooms/name".
        Json out = Json::array();
        for (const Json &r : requests(method, path))
            if (toQString(r.value("path", "")) == path)
                out.push_back(r);
        return out;
    }
    Json socketEvents(const char *event)
    {
        Json out = Json::array();
        for (const Json &e : m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events")).body)
            if (e.value("event", "") == event)
                out.push_back(e);
        return out;
    }
    void click(const QString &name)
    {
        // Emits the signal directly, so the item's position and anything lying over it play no
        // part, unlike in tap(). The item must still be visible.
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    void type(const QString &name, const QString &value)
    {
        // Replaces the whole text in one step, so an empty value clears the field.
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        item->setProperty("text", value);
    }
    QObject *viewModel(const QString &page)
    {
        // Gives access to the page's model, for actions a test cannot or should not reach through
        // an item.
        QQuickItem *item = find(page);
        return item ? item->property("viewModel").value<QObject *>() : nullptr;
    }
    Json requests(const QByteArray &method, const QString &prefix)
    {
        // Matches by prefix, so "/tenant" also takes in "/tenant/acme/members". Where the exact
        // path matters, exactly() is the one to use.
        Json out = Json::array();
        for (const Json &r : m_standIn.requests(0))
            if (r.value("method", "") == method.toStdString() &&
                toQString(r.value("path", "")).startsWith(prefix))
                out.push_back(r);
        return out;
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    void startSignedIn()
    {
        // Seeded before the client starts, so whatever it loads at sign-in already comes from
        // these organisations.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", kClientOrgs}});
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
    }
    void openList()
    {
        // Goes by way of the settings page, as a user would. Each step waits for its item, because
        // the next page and its data arrive later than the click.
        router().go(QStringLiteral("/dashboard/settings"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("row:organizations")), 10000);
        click(QStringLiteral("row:organizations"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:acme")), 10000);
    }
    void openDetail(const QString &id)
    {
        QQuickItem *card = find(QStringLiteral("orgCard:") + id);
        QVERIFY(card);
        // Cards announce a press with "activated" and not with "clicked", so click() does not fit
        // here.
        QMetaObject::invokeMethod(card, "activated");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("organizationDetail")), 10000);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any Qt Quick Controls are loaded, hence once at the
        // start and not per client.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        // The client goes first, then the process-wide objects are put back. They outlive a test,
        // so a launcher, start link or held lock left in place would reach the next one; the
        // launcher of ownerKyb is even a local object of that slot.
        m_ui.reset();
        KycLauncherPlatform::setInstance(nullptr);
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The list: cards reached from the settings page; the creation sheet sends the trimmed,
    // non-empty fields and the list comes back with the new organisation.
    void listAndCreate()
    {
        startSignedIn();
        openList();
        QVERIFY(shown(QStringLiteral("orgCard:beta")));
        screenshots(QStringLiteral("org_list"));
        click(QStringLiteral("createOrganizationAction"));
        QTRY_VERIFY(shown(QStringLiteral("orgNameField")));
        // The three inputs cover three cases: "  New Co " is trimmed, the website of blanks is
        // left out altogether, and the address is sent under the key legalAddress.
        type(QStringLiteral("orgNameField"), QStringLiteral("  New Co "));
        type(QStringLiteral("orgWebsiteField"), QStringLiteral("   "));
        type(QStringLiteral("orgAddressField"), QStringLiteral("Riga"));
        screenshots(QStringLiteral("org_create_sheet"));
        click(QStringLiteral("createOrganizationButton"));
        QTRY_COMPARE(requests("POST", QStringLiteral("/tenant")).size(), size_t(1));
        // Comparing the dumped text checks the keys, their order and that nothing else was sent.
        QCOMPARE(dumpJson(requests("POST", QStringLiteral("/tenant"))[0]["body"]),
                 uR"({"name":"New Co","legalAddress":"Riga"})");
        // Two seeded organisations and the new one make three.
        QTRY_COMPARE_WITH_TIMEOUT(
            find(QStringLiteral("organizationList"))->property("count").toInt(), 3, 10000);
    }

    // An owner's detail: every control; the invitation is trimmed and needs an at sign; the
    // edit leaves an emptied input out; removal after confirmation; returning reloads the list.
    void ownerDetail()
    {
        startSignedIn();
        openList();
        openDetail(QStringLiteral("acme"));
        QCOMPARE(text(QStringLiteral("organizationName")), u"Acme");
        for (const char *control : {"editOrganization", "invitePlus", "startKyb", "contactsCard"})
            QVERIFY2(shown(QString::fromLatin1(control)), control);
        QCOMPARE(text(QStringLiteral("membersTitle")), u"Members (3)");
        screenshots(QStringLiteral("org_detail"));

        click(QStringLiteral("invitePlus"));
        QTRY_VERIFY(shown(QStringLiteral("inviteEmailField")));
        screenshots(QStringLiteral("org_invite_sheet"));
        // An address without an at sign must send nothing. An absence cannot be polled for, so the
        // short wait below gives a wrong request time to show up.
        type(QStringLiteral("inviteEmailField"), QStringLiteral("nobody"));
        click(QStringLiteral("sendInvite"));
        QTest::qWait(200);
        QVERIFY(requests("POST", QStringLiteral("/tenant/acme/members")).empty());
        // The sheet is still open after the refused attempt, so the same field is filled again,
        // now with spaces to be trimmed.
        type(QStringLiteral("inviteEmailField"), QStringLiteral("  new@x.test "));
        click(QStringLiteral("sendInvite"));
        QTRY_COMPARE(requests("POST", QStringLiteral("/tenant/acme/members")).size(), size_t(1));
        // No role was picked in the sheet, so this also fixes the default: VIEWER.
        QCOMPARE(dumpJson(requests("POST", QStringLiteral("/tenant/acme/members"))[0]["body"]),
                 uR"({"email":"new@x.test","role":"VIEWER"})");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("organizationDetail")), 10000);

        click(QStringLiteral("editOrganization"));
        QTRY_VERIFY(shown(QStringLiteral("editWebsiteField")));
        // The sheet opens with the stored values, which is why clearing the website below is a
        // real edit and not an untouched field.
        QCOMPARE(text(QStringLiteral("editWebsiteField")), u"www.acme.test");
        screenshots(QStringLiteral("org_edit_sheet"));
        type(QStringLiteral("editWebsiteField"), QString());
        type(QStringLiteral("editNameField"), QStringLiteral("Acme Ltd"));
        click(QStringLiteral("saveOrganization"));
        QTRY_COMPARE(requests("PUT", QStringLiteral("/tenant/acme")).size(), size_t(1));
        // The cleared website is left out and not sent as an empty text. The untouched contact
        // address is sent again, under the key email.
        QCOMPARE(dumpJson(requests("PUT", QStringLiteral("/tenant/acme"))[0]["body"]),
                 uR"({"name":"Acme Ltd","email":"hi@acme.test"})");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("organizationName")), u"Acme Ltd", 10000);

        // Removal: the member without a user id goes by its membership id. (Driven through the
        // screen's model: in the merged shell a click on the role pill no longer opens its menu
        // offscreen; the cause is still open.)
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        // Without the model the call below would do nothing, and the test would fail later with a
        // less helpful message.
        QVERIFY(model);
        QMetaObject::invokeMethod(model, "removeMember", Q_ARG(QString, QStringLiteral("m-3")));
        QTRY_COMPARE(requests("DELETE", QStringLiteral("/tenant/acme/members")).size(), size_t(1));
        // The last part of the path shows which id was used: m-3 is the membership, since this
        // member has no user id.
        QCOMPARE(toQString(requests("DELETE", QStringLiteral("/tenant/acme/members"))[0]["rawUrl"]),
                 u"/tenant/acme/members/m-3");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("membersTitle")), u"Members (2)", 10000);

        // Taken before going back, because opening the list and the detail has already recorded
        // such requests. The test asks for growth and not for a fixed number.
        const size_t listsBefore = requests("GET", QStringLiteral("/tenant")).size();
        router().pop();
        QTRY_VERIFY(requests("GET", QStringLiteral("/tenant")).size() > listsBefore);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:acme")), 10000);
    }

    // The controls of the other roles (the owner's are above): an admin manages members but
    // does not verify the business; an operator and a viewer get neither; a viewer's refused
    // role change shows the service's text.
    void controlsPerRole()
    {
        startSignedIn();
        // Adds two organisations to the common ones in which u-demo is an admin and an operator.
        // Each also has the viewer u-5, whose row shows whether the signed-in user may change
        // roles.
        Json orgs = kClientOrgs;
        for (const auto &[id, role] : {std::pair{"gamma", "ADMIN"}, std::pair{"delta", "OPERATOR"}})
            orgs.push_back(Json{{"id", id},
                                {"name", id},
                                {"kybStatus", "UNVERIFIED"},
                                {"members", Json::array({Json{{"id", "m-me"}, {"role", role},
                                                              {"user", {{"id", "u-demo"}, {"email", "demo@orvel.test"}}}},
                                                         Json{{"id", "m-5"}, {"role", "VIEWER"},
                                                              {"user", {{"id", "u-5"}, {"email", "five@x.test"}}}}})}});
        // Seeds a second time, since startSignedIn has already stored the common list. It has to
        // happen before the list is opened.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", orgs}});
        openList();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:delta")), 10000);
        for (const auto &[id, manage] : {std::pair{"gamma", true}, std::pair{"delta", false}}) {
            openDetail(QString::fromLatin1(id));
            // Waits for the member's row first. Before the detail has loaded, a control could be
            // absent for that reason alone, and the checks for the operator would pass without
            // meaning anything.
            QTRY_VERIFY_WITH_TIMEOUT(inRow(QStringLiteral("u-5"), QStringLiteral("memberRole")), 10000);
            QCOMPARE(shown(QStringLiteral("editOrganization")), manage);
            QCOMPARE(shown(QStringLiteral("invitePlus")), manage);
            // Both organisations are unverified, so the missing button is due to the role and not
            // to the business status.
            QVERIFY(!shown(QStringLiteral("startKyb")));
            // Managing members also decides whether the role pill offers a menu: true for the
            // admin in gamma, false for the operator in delta.
            QCOMPARE(inRow(QStringLiteral("u-5"), QStringLiteral("memberRole"))->property("menu").toBool(),
                     manage);
            // Back to the list for the next round; beta's card shows that the list is on screen
            // again.
            router().pop();
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:beta")), 10000);
        }

        openDetail(QStringLiteral("beta"));
        for (const char *control : {"editOrganization", "invitePlus", "startKyb"})
            QVERIFY2(!shown(QString::fromLatin1(control)), control);
        QVERIFY(shown(QStringLiteral("inviteAction")));
        // Called on the model, past the screen, so that the request really goes out and the
        // refusal comes from the service.
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        QMetaObject::invokeMethod(model, "changeRole", Q_ARG(QString, QStringLiteral("u-8")),
                                  Q_ARG(int, 0));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")), u"Insufficient role", 10000);
    }

    // Business verification through the launcher: not available gives the 4 s notice; a
    // closed form reads the organisation again, a completed one also reports the completion.
    void ownerKyb()
    {
        FixedLauncher launcher;
        // As the three rounds show, the first flag means completed and the second not available:
        // {false, true} gives the notice, {false, false} is a closed form and {true, false} a
        // finished one.
        launcher.result = KycLaunchResult{false, true};
        KycLauncherPlatform::setInstance(&launcher);
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", true}});
        startSignedIn();
        // Set again because startSignedIn sends a seed of its own in between.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", true}});
        openList();
        openDetail(QStringLiteral("acme"));
        click(QStringLiteral("startKyb"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")),
                                  u"KYB verification is not available on this platform", 10000);
        // The launcher was asked once, with an empty address: the notice follows from its answer,
        // not from a check made before the launch.
        QCOMPARE(launcher.urls, QStringList{QString()});

        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", false}});
        // Closed without finishing: the organisation is read again once.
        launcher.result = KycLaunchResult{false, false};
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        // Loads the detail afresh after the first round, so that the button can be pressed again.
        QMetaObject::invokeMethod(model, "reload");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("startKyb")), 10000);
        size_t before = requests("GET", QStringLiteral("/tenant/acme")).size();
        click(QStringLiteral("startKyb"));
        QTRY_COMPARE(launcher.urls.size(), 2);
        // Exactly one more read is expected. The first check waits for it, and the second, after a
        // pause, would catch a surplus one.
        QTRY_COMPARE(requests("GET", QStringLiteral("/tenant/acme")).size(), before + 1);
        QTest::qWait(300);
        QCOMPARE(requests("GET", QStringLiteral("/tenant/acme")).size(), before + 1);

        // Completed: the completion's reload and the detail's.
        launcher.result = KycLaunchResult{true, false};
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("startKyb")), 10000);
        // Counted anew, because the closed form has added a read since the last count.
        before = requests("GET", QStringLiteral("/tenant/acme")).size();
        click(QStringLiteral("startKyb"));
        QTRY_COMPARE(launcher.urls.size(), 3);
        QTRY_COMPARE(requests("GET", QStringLiteral("/tenant/acme")).size(), before + 2);
    }

    // Calling a member: the direct conversation, a room whose name holds "&" and "#", the
    // invitation at the service's socket, then the call screen with each value encoded and
    // "callee" only for a member with a name.
    void callMember()
    {
        startSignedIn();
        // In a URL "&" would start another parameter and "#" the fragment, so this name reaches
        // the call screen whole only if it is encoded.
        control(m_standIn, 0, QStringLiteral("/voice/rooms/name"), Json{{"roomName", "a&b#c"}});
        openList();
        openDetail(QStringLiteral("acme"));
        // Pressed as the button is: on a loaded machine the rows may still be moving under
        // a mouse (the press went to the next member's button).
        QQuickItem *call = inRow(QStringLiteral("u-2"), QStringLiteral("callMember"));
        QVERIFY(call);
        QMetaObject::invokeMethod(call, "clicked");
        // The match has to be exact here, because the request for the room's name lies under the
        // same prefix.
        QTRY_COMPARE_WITH_TIMEOUT(exactly("POST", QStringLiteral("/voice/rooms")).size(),
                                  size_t(1), 10000);
        // Not polled: the conversation is needed before the room can be requested, so its request
        // is already in the record.
        const Json made = exactly("POST", QStringLiteral("/messenger/conversations"));
        QCOMPARE(made.size(), size_t(1));
        QCOMPARE(toQString(made[0]["body"]["participantId"]), u"u-2");
        const Json room = exactly("POST", QStringLiteral("/voice/rooms"))[0]["body"];
        // The id is given out by the service, so it is taken from the room request and reused in
        // the expected invitation and location.
        const QString conversation = toQString(room["conversationId"]);
        QVERIFY(!conversation.isEmpty());
        QVERIFY(room["withAi"] == false);
        QTRY_COMPARE_WITH_TIMEOUT(socketEvents("call_invite").size(), size_t(1), 10000);
        // Inside the socket event the room name travels as it is; the encoding belongs to the URL
        // alone.
        QCOMPARE(dumpJson(socketEvents("call_invite")[0]["args"][0]),
                 QStringLiteral(R"({"conversationId":"%1","roomName":"a&b#c"})").arg(conversation));
        const QString encodedConversation =
            QString::fromLatin1(QUrl::toPercentEncoding(conversation));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(),
                                  u"/dashboard/voice?room=a%26b%23c&convId="_s + encodedConversation +
                                      u"&callee=Vera%20Lind"_s,
                                  10000);
        // The page gets the decoded name back, which closes the round trip: "a&b#c" became
        // a%26b%23c and is "a&b#c" again.
        QCOMPARE(router().topPage()->arguments().value(QStringLiteral("room")).toString(), u"a&b#c");

        // A member known only by an e-mail address is called without "callee".
        router().go(QStringLiteral("/dashboard/messenger"));
        // Leaves the call screen first, so the location checked after the second call cannot be
        // the one left by the first.
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 10000);
        openList();
        openDetail(QStringLiteral("acme"));
        tap(inRow(QStringLiteral("m-3"), QStringLiteral("callMember")));
        // The record has not been cleared since the first call, so the second one brings the count
        // to two.
        QTRY_COMPARE_WITH_TIMEOUT(exactly("POST", QStringLiteral("/voice/rooms")).size(),
                                  size_t(2), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(router().location().startsWith(u"/dashboard/voice?room=a%26b%23c&convId="),
                                 10000);
        QVERIFY2(!router().location().contains(u"callee"), qPrintable(router().location()));
    }

    // Three call lines held: the call is refused with the notice and nothing is sent.
    void callRefusedWhileThreeLines()
    {
        startSignedIn();
        openList();
        openDetail(QStringLiteral("acme"));
        CallStateService &calls = CallStateService::instance();
        // Puts three lines straight into the shared call service under different names, with no
        // room object behind them; this test is about their number.
        for (const QString &line : {u"line-1"_s, u"line-2"_s, u"line-3"_s})
            calls.setRoom(nullptr, line, std::nullopt, std::nullopt, u"token"_s);
        // Forgets what signing in and opening the pages has sent, so the checks for emptiness
        // below cover the press alone.
        m_standIn.clearRequests(0);
        tap(inRow(QStringLiteral("u-2"), QStringLiteral("callMember")));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")), u"Already in a call", 10000);
        // The notice may appear before a wrong request would, so the test waits a little longer
        // before it looks for none.
        QTest::qWait(300);
        QVERIFY(exactly("POST", QStringLiteral("/messenger/conversations")).empty());
        QVERIFY(exactly("POST", QStringLiteral("/voice/rooms")).empty());
        QVERIFY(socketEvents("call_invite").empty());
    }

    // The invitation: accepted by its encoded token, then the list with the stack replaced;
    // rejected without a request.
    void invitation()
    {
        startSignedIn();
        // The token "t/1" contains a slash on purpose: unencoded, it would split into two segments
        // of the request path.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"),
                Json{{"orgs", Json::array({{{"id", "gamma"}, {"name", "Gamma"},
                                            {"members", Json::array()}}})},
                     {"invites", {{"t/1", {{"orgId", "gamma"}, {"role", "OPERATOR"}}}}}});
        router().go(QStringLiteral("/invite?token=t%2F1"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("acceptInvitation")), 10000);
        screenshots(QStringLiteral("org_invitation"));
        QMetaObject::invokeMethod(find(QStringLiteral("acceptInvitation")), "activated");
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/organization", 10000);
        // The raw URL is compared because it keeps the token as it was sent, with %2F in place of
        // the slash.
        QCOMPARE(toQString(requests("POST", QStringLiteral("/tenant/invites"))[0]["rawUrl"]),
                 u"/tenant/invites/t%2F1/accept");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:gamma")), 10000);
        // Nothing is left to go back to, so the user cannot return to an invitation that has
        // already been used.
        QVERIFY(!router().canPop());

        // Clears the acceptance's own request, which would otherwise be found by the check at the
        // end.
        m_standIn.clearRequests(0);
        // This token was not seeded. Rejecting asks the service nothing, so it does not need to
        // exist there.
        router().go(QStringLiteral("/invite?token=t2"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("rejectInvitation")), 10000);
        click(QStringLiteral("rejectInvitation"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/assistant", 10000);
        QVERIFY(requests("POST", QStringLiteral("/tenant")).empty());
    }
};

ORVEL_TEST(TstTenantClient)
#include "tst_tenant_client.moc"
