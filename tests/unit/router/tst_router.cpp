/*
 * Checks how a location turns into a stack of pages and how navigation then changes that stack.
 * The table cases call Router::resolve and compare the final location, the screens from bottom to
 * top and the arguments of the top page. The other cases drive go, push, replace and pop on a live
 * Router and read its root stack, in which the shell is one page with a nested stack of its own.
 * Holders supplies the objects that the pages provide, and it must outlive each Router built from
 * it.
 */
#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"

#include <QPointer>
#include <QTest>

using namespace orvel;

Q_DECLARE_METATYPE(QVariantMap)

namespace {

// Runs a task from plain test code and returns its value. The wrapper coroutine stores the result
// in out, and the wait below watches for it.
template <typename T> T awaited(QCoro::Task<T> task)
{
    std::optional<T> out;
    // Captures nothing: the task and the target pointer are parameters, so they live in the
    // coroutine's frame while it is suspended. The pointer to the local out stays valid because
    // this function returns only after the value is there, or ends the process.
    auto wrap = [](QCoro::Task<T> t, std::optional<T> *o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    };
    wrap(std::move(task), &out);
    // Keeps the event loop running so that a suspended task can resume. A task that finished at
    // once has filled out already and costs no wait.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 5000))
        qFatal("task did not finish");
    return *out;
}

// The page stack as screen names, the shell frame as "DesktopShell".
QStringList stackOf(const Resolution &r)
{
    // Outcomes without pages become a list of one name, so the table can compare them in the same
    // column. "(stays)" is a mark for "no navigation" and not a screen.
    switch (r.outcome) {
    case Resolution::Outcome::Unrouted:
        return {QStringLiteral("(stays)")};
    case Resolution::Outcome::NotFound:
        return {kNotFoundScreen};
    case Resolution::Outcome::TooManyRedirects:
        return {kNavigationErrorScreen};
    case Resolution::Outcome::Pages:
        break;
    }
    QStringList out;
    // Root pages come first, then the pages nested in the shell. "/dashboard/messenger/c1" gives
    // DesktopShell, ConversationsScreen, ChatRoomScreen.
    for (const ResolvedPage &p : r.pages)
        out << (p.shell ? QStringLiteral("DesktopShell") : p.spec.screen);
    for (const ResolvedPage &p : r.shellPages)
        out << p.spec.screen;
    return out;
}

// Arguments of the page the user sees: the last nested page if the shell is showing, otherwise the
// last root page. Not-found has no page spec, so its decoded path is returned under "path", as the
// table rows expect. The remaining outcomes give an empty map.
QVariantMap leafArguments(const Resolution &r)
{
    if (r.outcome == Resolution::Outcome::NotFound)
        return {{QStringLiteral("path"), r.location.decodedPath()}};
    if (r.outcome != Resolution::Outcome::Pages)
        return {};
    return (r.inShell() ? r.shellPages : r.pages).back().spec.arguments;
}

// Stand-ins for the registry's state holders.
struct Holders
{
    QObject messenger;
    QObject balance;
    int oauthBlocsMade = 0;

    // The lambdas keep this, so a configuration must not outlive its Holders. The consent holder
    // is made anew and handed over on each call, which the counter records; the other two are lent
    // as plain pointers to members.
    AppRouteDeps deps()
    {
        AppRouteDeps d;
        d.makeOAuthAuthorizeBloc = [this] {
            ++oauthBlocsMade;
            return std::make_unique<QObject>();
        };
        d.messengerBloc = [this] { return &messenger; };
        d.globalBalanceBloc = [this] { return &balance; };
        return d;
    }
};

// Without a redirect argument every location is open, so the table shows the routes alone.
// redirectLimit passes its own.
RouterConfig config(Holders &holders, GlobalRedirect redirect = {})
{
    return appRouterConfig(holders.deps(), std::move(redirect),
                           [](const QString &) { return QUrl(); });
}

// The voice page gets both flags as booleans even when the query names neither, so every voice row
// has to expect them.
const QVariantMap kVoiceFlags{{QStringLiteral("incoming"), false},
                              {QStringLiteral("outgoing"), false}};

// base is a copy, and insert replaces an existing key, so a value in more wins over the same key
// in base.
QVariantMap with(QVariantMap base, const QVariantMap &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

class TstRouter : public QObject
{
    Q_OBJECT

    Holders m_holders;

private slots:
    // A row of the route table that shows the wrong screen, builds it from the wrong values,
    // misses a default, stacks the wrong pages, or a location that should not match.
    void routeTable_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QString>("finalLocation");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QVariantMap>("arguments");

        const QVariant none;
        // Only row() takes a separate final location, for redirects and dropped slashes. top() and
        // inShell() expect the location to come back unchanged, and inShell() puts the shell frame
        // in front of the listed pages.
        const auto row = [&](const char *name, const QString &location, const QVariant &extra,
                             const QString &finalLocation, const QStringList &stack,
                             const QVariantMap &args = {}) {
            QTest::newRow(name) << location << extra << finalLocation << stack << args;
        };
        const auto top = [&](const char *name, const QString &location, const QString &screen,
                             const QVariantMap &args = {}, const QVariant &extra = {}) {
            row(name, location, extra, location, {screen}, args);
        };
        const auto inShell = [&](const char *name, const QString &location,
                                 const QStringList &pages, const QVariantMap &args = {},
                                 const QVariant &extra = {}) {
            row(name, location, extra, location,
                QStringList{QStringLiteral("DesktopShell")} + pages, args);
        };
        using M = QVariantMap;
        const QString S = QStringLiteral("DesktopShell");

        // Top-level entries, in table order.
        top("1 agent shell", "/agent-shell", "AgentShellHomeScreen");
        top("2 splash", "/splash", "SplashScreen");
        top("3 onboarding", "/onboarding", "OnboardingDesktopScreen");
        top("4 login", "/auth/login", "LoginScreen");
        top("5 forgot password", "/auth/forgot-password", "ForgotPasswordScreen");
        // A missing extra value gives an empty string under the usual key, not a missing key. The
        // 2fa rows follow the same rule.
        top("6 verify e-mail, no extra", "/dashboard/profile/verify-email", "VerifyEmailScreen",
            M{{"email", ""}});
        top("6 verify e-mail", "/dashboard/profile/verify-email", "VerifyEmailScreen",
            M{{"email", "a@b.c"}}, M{{"email", "a@b.c"}});
        top("7 register", "/auth/register", "RegisterScreen");
        top("8 2fa, no extra", "/auth/2fa", "TwoFAScreen", M{{"challengeToken", ""}});
        top("8 2fa", "/auth/2fa", "TwoFAScreen", M{{"challengeToken", "ch1"}},
            M{{"challengeToken", "ch1"}});
        // Each value has a default of its own type, so the screen can open without an extra: empty
        // text, 0, false and 600.
        top("9 device approval defaults", "/auth/device-approval", "DeviceApprovalWaitingScreen",
            M{{"approvalToken", ""},
              {"approverCount", 0},
              {"emailAvailable", false},
              {"expiresIn", 600}});
        top("9 device approval", "/auth/device-approval", "DeviceApprovalWaitingScreen",
            M{{"approvalToken", "ap"},
              {"approverCount", 2},
              {"emailAvailable", true},
              {"expiresIn", 120}},
            M{{"approvalToken", "ap"},
              {"approverCount", 2},
              {"emailAvailable", true},
              {"expiresIn", 120}});
        // The path lies below "/dashboard/settings", which is a page of the shell, yet this one
        // fills the window and has no shell frame under it.
        top("10 trusted devices, full window", "/dashboard/settings/devices",
            "TrustedDevicesScreen");
        // deviceInfo and location are absent from the query and arrive as empty strings.
        top("11 approval request", "/auth/device-approval-request?approvalId=a1&ip=1.2.3.4",
            "DeviceApprovalRequestScreen",
            M{{"approvalId", "a1"}, {"deviceInfo", ""}, {"ip", "1.2.3.4"}, {"location", ""}});
        top("12 pin setup", "/auth/pin-setup", "PinSetupScreen");
        top("13 pin entry", "/auth/pin-entry", "PinEntryScreen");
        // The parameter is decoded for the screen while the location keeps its encoded form.
        top("14 chat invite", "/chat-invite/AbC%20d", "ChatInviteScreen", M{{"code", "AbC d"}});
        top("15 invite", "/invite?token=t1", "InviteScreen", M{{"token", "t1"}});
        top("15 invite, no token", "/invite", "InviteScreen", M{{"token", ""}});
        // Three values have defaults: redirect_uri and scope are empty and response_type is
        // "code". Others, such as nonce, are left out of the map when the query does not name
        // them.
        top("16 oauth", "/oauth/authorize?client_id=c1&state=s1", "OAuthAuthorizeScreen",
            M{{"client_id", "c1"},
              {"redirect_uri", ""},
              {"scope", ""},
              {"response_type", "code"},
              {"state", "s1"}});
        // The code moves from the path into the query of the voice page, and the final location
        // shows the target of that redirect.
        row("17 public room", "/room/AB12", none, "/dashboard/voice?publicCode=AB12",
            {"VoiceCallScreen"}, with(kVoiceFlags, M{{"publicCode", "AB12"}}));
        // The segment decodes to "x&incoming=1&room=R" and must be encoded again when it goes into
        // the query. Otherwise it would split into three values, turning incoming on and naming a
        // room.
        row("17 injected query stays one value", "/room/x%26incoming%3D1%26room%3DR", none,
            "/dashboard/voice?publicCode=x%26incoming%3D1%26room%3DR", {"VoiceCallScreen"},
            with(kVoiceFlags, M{{"publicCode", "x&incoming=1&room=R"}}));
        top("18 call", "/dashboard/voice?room=r1&convId=c1&incoming=1&callee=Ann",
            "VoiceCallScreen",
            M{{"room", "r1"},
              {"convId", "c1"},
              {"callee", "Ann"},
              {"incoming", true},
              {"outgoing", false}});
        // Only the text "1" turns a flag on: incoming=true gives false, outgoing=1 gives true.
        top("18 only 1 counts", "/dashboard/voice?incoming=true&outgoing=1", "VoiceCallScreen",
            M{{"incoming", false}, {"outgoing", true}});
        // The query also carries a key, and the one from the extra value wins. The next row shows
        // that the query still serves when there is no extra.
        top("18 key from the extra first", "/dashboard/voice?room=r&e2ee=fromQuery",
            "VoiceCallScreen", with(kVoiceFlags, M{{"room", "r"}, {"e2ee", "fromExtra"}}),
            M{{"e2ee", "fromExtra"}});
        top("18 key from the query", "/dashboard/voice?e2ee=k%20y", "VoiceCallScreen",
            with(kVoiceFlags, M{{"e2ee", "k y"}}));
        top("19 share target, no extra", "/share-target", "ShareTargetScreen",
            M{{"files", QVariantList()}});
        top("19 share target", "/share-target", "ShareTargetScreen",
            M{{"files", QVariantList{M{{"path", "/tmp/a.png"}}}}},
            QVariantList{M{{"path", "/tmp/a.png"}}});
        top("20 kyc without address", "/kyc/webview", "NoticePage",
            M{{"text", QStringLiteral("KYC URL не передан")}});
        // An empty address counts as none and leads to the same notice page instead of an empty
        // web view.
        top("20 kyc with empty address", "/kyc/webview", "NoticePage",
            M{{"text", QStringLiteral("KYC URL не передан")}}, QString());
        top("20 kyc", "/kyc/webview", "KycWebViewScreen", M{{"url", "https://kyc.example/f"}},
            QStringLiteral("https://kyc.example/f"));
        // The redirect carries the query along, and the wallet reads "preferred" from it.
        row("21 wallet keeps its query", "/billing/wallet?preferred=p1", none,
            "/dashboard/billing/wallet?preferred=p1", {S, "WalletScreen"}, M{{"preferred", "p1"}});
        row("21 wallet without query", "/billing/wallet", none, "/dashboard/billing/wallet",
            {S, "WalletScreen"});
        // The query is passed on as written: "%20" is neither decoded nor dropped.
        row("22 transactions", "/billing/transactions?x=%20", none,
            "/dashboard/billing/transactions?x=%20", {S, "TransactionsScreen"});
        row("23 price book", "/billing/pricebook", none, "/dashboard/billing/pricebook",
            {S, "PricebookScreen"});
        row("24 ai toggles", "/settings/ai-toggles", none, "/dashboard/settings/ai-toggles",
            {S, "AiTogglesScreen"});
        // The same screen has a second path, "/dashboard/profile/ai-twin", which opens inside the
        // shell on top of the profile.
        top("25 ai twin, full window", "/profile/ai-twin", "AiTwinScreen");
        top("27 mail set-up", "/mail-setup", "MailAddressSetupScreen");

        // The shell's children, in table order.
        inShell("S1", "/dashboard/assistant", {"AssistantScreen"});
        inShell("S2", "/dashboard/contacts", {"ContactsScreen"});
        inShell("S3", "/dashboard/notes", {"NotesScreen"});
        inShell("S4", "/dashboard/calendar", {"CalendarScreen"});
        inShell("S5", "/dashboard/profile", {"ProfileScreen"});
        inShell("S5 sections", "/dashboard/profile/sections",
                {"ProfileScreen", "ProfileSectionsScreen"});
        inShell("S5 edit", "/dashboard/profile/edit", {"ProfileScreen", "EditProfileScreen"});
        inShell("S5 ai twin inside", "/dashboard/profile/ai-twin",
                {"ProfileScreen", "AiTwinScreen"});
        inShell("S6", "/dashboard/kyc", {"KycScreen"});
        inShell("S7", "/dashboard/organization", {"OrganizationListScreen"});
        inShell("S7 detail", "/dashboard/organization/o1",
                {"OrganizationListScreen", "OrganizationDetailScreen"},
                M{{"organizationId", "o1"}});
        // An organization id may hold a slash or a question mark as long as they are encoded:
        // "a%2Fb%3Fc" is one segment and reaches the screen as "a/b?c". The chat invite and user
        // rows further down refuse such characters.
        inShell("S7 detail, an id holding a slash and a query", "/dashboard/organization/a%2Fb%3Fc",
                {"OrganizationListScreen", "OrganizationDetailScreen"},
                M{{"organizationId", "a/b?c"}});
        // ".." is refused even where other encoded characters are allowed. The location stays
        // encoded, while the not-found page shows the decoded path.
        row("S7 detail, an id that is dot-dot", "/dashboard/organization/%2E%2E", none,
            "/dashboard/organization/%2E%2E", {kNotFoundScreen},
            M{{"path", "/dashboard/organization/.."}});
        inShell("S8", "/dashboard/call-history", {"CallHistoryScreen"});
        inShell("S9", "/dashboard/sessions", {"SessionsScreen"});
        inShell("S10", "/dashboard/billing/wallet", {"WalletScreen"});
        inShell("S11", "/dashboard/billing/transactions", {"TransactionsScreen"});
        inShell("S12", "/dashboard/billing/pricebook", {"PricebookScreen"});
        inShell("S13", "/dashboard/settings/ai-toggles", {"AiTogglesScreen"});
        inShell("S14", "/dashboard/settings", {"SettingsScreen"});
        inShell("S14 wallpaper", "/dashboard/settings/wallpaper",
                {"SettingsScreen", "WallpaperPickerScreen"});
        inShell("S15", "/dashboard/user/u1", {"UserProfileScreen"}, M{{"userId", "u1"}});
        inShell("S16", "/dashboard/messenger", {"ConversationsScreen"});
        // "search" has the same place in the path as a conversation id. The fixed names have to be
        // tried first, or this would open a chat room with the id "search".
        inShell("S16 search", "/dashboard/messenger/search",
                {"ConversationsScreen", "UserSearchScreen"});
        // Only "incoming" selects tab 1; "sent" and a missing tab both give 0.
        inShell("S16 contacts incoming", "/dashboard/messenger/contacts?tab=incoming",
                {"ConversationsScreen", "ContactRequestsScreen"}, M{{"initialTab", 1}});
        inShell("S16 contacts sent", "/dashboard/messenger/contacts?tab=sent",
                {"ConversationsScreen", "ContactRequestsScreen"}, M{{"initialTab", 0}});
        inShell("S16 contacts", "/dashboard/messenger/contacts",
                {"ConversationsScreen", "ContactRequestsScreen"}, M{{"initialTab", 0}});
        inShell("S16 create group", "/dashboard/messenger/create-group",
                {"ConversationsScreen", "CreateGroupScreen"});
        inShell("S16 channels", "/dashboard/messenger/channels",
                {"ConversationsScreen", "ChannelDirectoryScreen"});
        inShell("S16 room, as a link", "/dashboard/messenger/c1",
                {"ConversationsScreen", "ChatRoomScreen"}, M{{"conversationId", "c1"}});
        // The extra values are added to the id taken from the path. Opened as a link, with no
        // extra, the same room gets the id alone, without empty entries for the rest.
        inShell("S16 room", "/dashboard/messenger/c1", {"ConversationsScreen", "ChatRoomScreen"},
                M{{"conversationId", "c1"},
                  {"sharedFiles", QVariantList{M{{"path", "/f"}}}},
                  {"topicId", "t1"},
                  {"topicTitle", "Topic"},
                  {"highlightMessageId", "m1"}},
                M{{"sharedFiles", QVariantList{M{{"path", "/f"}}}},
                  {"topicId", "t1"},
                  {"topicTitle", "Topic"},
                  {"highlightMessageId", "m1"}});
        // Each level of the path adds a page, so closing the settings returns to the room and
        // closing the room to the list. The id comes from the middle segment and still reaches the
        // top page.
        inShell("S16 group settings", "/dashboard/messenger/c1/settings",
                {"ConversationsScreen", "ChatRoomScreen", "GroupSettingsScreen"},
                M{{"conversationId", "c1"}});
        inShell("S16 add members", "/dashboard/messenger/c1/add-members",
                {"ConversationsScreen", "ChatRoomScreen", "AddGroupMembersScreen"},
                M{{"conversationId", "c1"}});
        inShell("S16 channel settings", "/dashboard/messenger/c1/channel-settings",
                {"ConversationsScreen", "ChatRoomScreen", "ChannelSettingsScreen"},
                M{{"conversationId", "c1"}});
        inShell("S17", "/mail", {"MailInboxScreen"});
        inShell("S17 compose", "/mail/compose", {"MailInboxScreen", "MailComposeScreen"});
        inShell("S17 reply", "/mail/compose", {"MailInboxScreen", "MailComposeScreen"},
                M{{"replyTo", "a@b.c"}, {"replySubject", "Hi"}, {"draftUid", 7}},
                M{{"replyTo", "a@b.c"}, {"replySubject", "Hi"}, {"draftUid", 7}});
        inShell("S17 app passwords", "/mail/app-passwords",
                {"MailInboxScreen", "MailAppPasswordsScreen"});
        // The uid becomes a number, and the folder is INBOX unless the query names one.
        inShell("S17 message", "/mail/42", {"MailInboxScreen", "MailDetailScreen"},
                M{{"uid", 42}, {"folder", "INBOX"}});
        inShell("S17 message in a folder", "/mail/42?folder=Sent",
                {"MailInboxScreen", "MailDetailScreen"}, M{{"uid", 42}, {"folder", "Sent"}});
        // "abc" is no uid, so the child route shows the inbox again. It still lies on the parent's
        // page, hence the same screen twice.
        inShell("S17 not a number", "/mail/abc", {"MailInboxScreen", "MailInboxScreen"});

        // Matching rules.
        top("letter case ignored", "/AUTH/Login", "LoginScreen");
        // Fixed segments are compared without regard to case, but the id must stay "C1", and the
        // location keeps the case it was given in.
        inShell("parameters keep their case", "/Dashboard/Messenger/C1",
                {"ConversationsScreen", "ChatRoomScreen"}, M{{"conversationId", "C1"}});
        row("one trailing slash dropped", "/auth/login/", none, "/auth/login", {"LoginScreen"});
        row("trailing slash inside the shell", "/dashboard/messenger/c1/", none,
            "/dashboard/messenger/c1", {S, "ConversationsScreen", "ChatRoomScreen"},
            M{{"conversationId", "c1"}});
        row("a parameter holding a slash", "/chat-invite/a%2Fb", none, "/chat-invite/a%2Fb",
            {kNotFoundScreen}, M{{"path", "/chat-invite/a/b"}});
        row("a parameter holding a query", "/dashboard/user/u%3Fx%3D1", none,
            "/dashboard/user/u%3Fx%3D1", {kNotFoundScreen}, M{{"path", "/dashboard/user/u?x=1"}});
        // "%0A" decodes to a line feed, which no conversation id may hold, so the location counts
        // as not found.
        row("a parameter holding a control character", "/dashboard/messenger/c%0A1", none,
            "/dashboard/messenger/c%0A1", {kNotFoundScreen},
            M{{"path", "/dashboard/messenger/c\n1"}});
        row("unknown location", "/nowhere", none, "/nowhere", {kNotFoundScreen},
            M{{"path", "/nowhere"}});
        // The empty segment is not collapsed, so this does not open the messenger.
        row("an empty segment", "/dashboard//messenger", none, "/dashboard//messenger",
            {kNotFoundScreen}, M{{"path", "/dashboard//messenger"}});

        // Locations the client opens that have no screen.
        row("active group call", "/group-call/g1", none, "/group-call/g1", {"(stays)"});
        // Known to have no screen, which differs from an unknown location: the user stays on the
        // current page instead of seeing the not-found page.
        row("oauth consent", "/oauth/consent/o1", none, "/oauth/consent/o1", {"(stays)"});
        row("oauth callback", "/oauth/desktop-callback?code=secret", none,
            "/oauth/desktop-callback?code=secret", {"(stays)"});
    }
    void routeTable()
    {
        QFETCH(QString, location);
        QFETCH(QVariant, extra);
        QFETCH(QString, finalLocation);
        QFETCH(QStringList, stack);
        QFETCH(QVariantMap, arguments);
        // A new Router for every row, so no row depends on pages opened by the one before.
        Router router(config(m_holders));
        const Resolution r = awaited(router.resolve(location, extra));
        // Compared first, so a redirect that went to the wrong place is reported as such and not
        // as a wrong stack.
        QCOMPARE(r.location.toString(), finalLocation);
        QCOMPARE(stackOf(r), stack);
        QCOMPARE(leafArguments(r), arguments);
    }

    // A redirect loop that never ends, or a limit counted one off: five redirects still
    // arrive, the sixth ends on the error page. A redirected location carries no extra value.
    void redirectLimit()
    {
        // The redirect sends "/auth/2fa" to itself, and each answer counts although the location
        // does not change. With 5 the sixth call answers with no redirect and the page opens; with
        // 6 the sixth redirect goes over the limit.
        for (int wanted : {5, 6}) {
            int redirects = 0;
            Router router(config(
                m_holders, [&](const NavigationState &) -> QCoro::Task<std::optional<QString>> {
                    if (redirects >= wanted)
                        co_return std::nullopt;
                    ++redirects;
                    co_return QStringLiteral("/auth/2fa");
                }));
            const Resolution r = awaited(
                router.resolve(QStringLiteral("/auth/2fa"), QVariantMap{{"challengeToken", "t"}}));
            if (wanted == 5) {
                QCOMPARE(stackOf(r), QStringList{"TwoFAScreen"});
                // The token "t" was given with the first location only. After a redirect it is
                // gone, so the page falls back to its empty default.
                QCOMPARE(leafArguments(r).value("challengeToken"), QVariant(QString()));
            } else {
                QCOMPARE(stackOf(r), QStringList{kNavigationErrorScreen});
            }
        }
    }

    // Pages of a nested location not stacked, closing not returning to the page below, or the
    // last page closable.
    void goStacksAndPopReturns()
    {
        Router router(config(m_holders));
        router.go(QStringLiteral("/dashboard/messenger/c1/settings"));
        // No wait is needed after go(): without a redirect to suspend on, the stack has to be in
        // place when the call returns. The root holds only the shell, and the three messenger
        // pages are in the nested stack.
        QCOMPARE(router.rootStack()->depth(), 1);
        RoutePage *shell = router.rootStack()->top();
        QVERIFY(shell->isShell());
        QCOMPARE(shell->nested()->depth(), 3);
        QCOMPARE(router.location(), u"/dashboard/messenger/c1/settings");
        // The shell reports the location of its topmost nested page and has to follow each pop.
        QCOMPARE(shell->location(), u"/dashboard/messenger/c1/settings");
        QVERIFY(router.canPop());
        router.pop();
        QCOMPARE(router.location(), u"/dashboard/messenger/c1");
        QCOMPARE(shell->location(), u"/dashboard/messenger/c1");
        QCOMPARE(router.topPage()->screen(), u"ChatRoomScreen");
        router.pop();
        QCOMPARE(router.location(), u"/dashboard/messenger");
        // One page is left inside the shell and nothing lies beneath it. The further pop() must do
        // nothing, or the window would end up empty.
        QVERIFY(!router.canPop());
        router.pop();
        QCOMPARE(router.location(), u"/dashboard/messenger");

        // Another section keeps the shell (its state and providers) and replaces its pages.
        router.go(QStringLiteral("/dashboard/notes"));
        // Compares the page object itself, since a new shell with the same content would have lost
        // its state.
        QCOMPARE(router.rootStack()->top(), shell);
        QCOMPARE(shell->nested()->depth(), 1);
        // A full-window page replaces the shell.
        router.go(QStringLiteral("/auth/login"));
        QCOMPARE(router.rootStack()->depth(), 1);
        QVERIFY(!router.rootStack()->top()->isShell());
    }

    // A pushed page not on top, its result lost, or a full-window page pushed into the shell.
    void pushCompletesWithTheResult()
    {
        Router router(config(m_holders));
        router.go(QStringLiteral("/dashboard/notes"));
        std::optional<QVariant> result;
        // Starts waiting without blocking the test: the coroutine suspends until the pushed page
        // closes and then writes through the pointer. The optional it writes to must therefore
        // live until that page is gone.
        auto wait = [](QCoro::Task<QVariant> t, std::optional<QVariant> *out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        };
        wait(router.push(QStringLiteral("/dashboard/messenger/c1")), &result);
        RoutePage *shell = router.rootStack()->top();
        // A push adds only the leaf page. The chat room lies directly on the notes, without the
        // ConversationsScreen that go() would put under it, so the depth is 2 and not 3.
        QCOMPARE(shell->nested()->depth(), 2);
        QCOMPARE(router.location(), u"/dashboard/messenger/c1");
        router.pop(QStringLiteral("picked"));
        QVERIFY(result.has_value());
        QCOMPARE(result->toString(), u"picked");
        QCOMPARE(router.location(), u"/dashboard/notes");

        std::optional<QVariant> twin;
        wait(router.push(QStringLiteral("/profile/ai-twin")), &twin);
        // A full-window page goes onto the root stack above the shell, whose nested pages stay as
        // they were.
        QCOMPARE(router.rootStack()->depth(), 2);
        QCOMPARE(router.topPage()->screen(), u"AiTwinScreen");
        // Going elsewhere finishes the pushed page with no value.
        router.go(QStringLiteral("/splash"));
        // The two checks tell "finished without a result" from "still waiting": the optional is
        // filled, but the QVariant in it is invalid.
        QVERIFY(twin.has_value());
        QVERIFY(!twin->isValid());
    }

    // A replaced page left on its navigator, its waiting caller never finished, or back not
    // returning to the page below it.
    void replaceTakesTheTopPagesPlace()
    {
        Router router(config(m_holders));
        router.go(QStringLiteral("/dashboard/messenger"));
        auto wait = [](QCoro::Task<QVariant> t, std::optional<QVariant> *out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        };
        std::optional<QVariant> search;
        wait(router.push(QStringLiteral("/dashboard/messenger/search")), &search);
        RoutePage *shell = router.rootStack()->top();
        QCOMPARE(shell->nested()->depth(), 2);
        router.replace(QStringLiteral("/dashboard/messenger/c1"));
        // The depth is unchanged because the search page left as the room came. A replaced page
        // counts as closed, so the caller that pushed it is released as well.
        QCOMPARE(shell->nested()->depth(), 2);
        QCOMPARE(router.location(), u"/dashboard/messenger/c1");
        QCOMPARE(router.topPage()->screen(), u"ChatRoomScreen");
        QVERIFY(search.has_value());
        router.pop();
        QCOMPARE(router.location(), u"/dashboard/messenger");
        QCOMPARE(router.topPage()->screen(), u"ConversationsScreen");

        // A full-window page gives way to a page of the shell below it.
        std::optional<QVariant> twin;
        wait(router.push(QStringLiteral("/profile/ai-twin")), &twin);
        QCOMPARE(router.rootStack()->depth(), 2);
        // The two pages belong to different stacks: the AI twin page leaves the root stack, taking
        // it from 2 to 1, and the room goes onto the nested stack, taking that from 1 to 2.
        router.replace(QStringLiteral("/dashboard/messenger/c1"));
        QVERIFY(twin.has_value());
        QCOMPARE(router.rootStack()->depth(), 1);
        QCOMPARE(shell->nested()->depth(), 2);
        // With nothing to close, replace pushes.
        router.pop();
        // After the pop only the messenger list is left, and it cannot be closed. Replacing it
        // would leave no way back, so the room is put on top and the depth becomes 2.
        router.replace(QStringLiteral("/dashboard/messenger/c1"));
        QCOMPARE(shell->nested()->depth(), 2);
    }

    // A location without a screen that moves the user (or logs an OAuth code).
    void unroutedStaysAndLogsThePathOnly()
    {
        Router router(config(m_holders));
        router.go(QStringLiteral("/dashboard/notes"));
        // Created after the first navigation, so it captures only the messages of the two
        // locations without a screen.
        LogCapture log;
        router.go(QStringLiteral("/oauth/desktop-callback?code=secret-code"));
        router.pushLocation(QStringLiteral("/group-call/g1"));
        QCOMPARE(router.location(), u"/dashboard/notes");
        // The message names the path and leaves out the query, because the callback carries the
        // OAuth code there.
        QVERIFY(log.contains(QStringLiteral("[Router] no screen for /oauth/desktop-callback")));
        QVERIFY(log.contains(QStringLiteral("[Router] no screen for /group-call/g1")));
        QVERIFY(!log.contains(QStringLiteral("secret-code")));
    }

    // The consent page sharing or leaking its state holder; the shell owning (and deleting)
    // the application-wide ones it only lends.
    void pagesProvideTheirStateHolders()
    {
        // A local Holders, so the count of consent holders starts at zero whatever the other cases
        // have opened through m_holders.
        Holders holders;
        Router router(config(holders));
        router.go(QStringLiteral("/oauth/authorize?client_id=c1"));
        // A QPointer becomes null when its object is deleted, which is how the check further down
        // sees that the page owned this one.
        QPointer<QObject> bloc = router.topPage()->provided(QStringLiteral("OAuthAuthorizeBloc"));
        QVERIFY(bloc);
        // Asking again must return the same object. The counter confirms that the factory ran once
        // per page and not once per request.
        QCOMPARE(router.topPage()->provided(QStringLiteral("OAuthAuthorizeBloc")), bloc.data());
        QCOMPARE(holders.oauthBlocsMade, 1);
        router.go(QStringLiteral("/dashboard/messenger/c1"));
        QTest::qWait(0);
        // Objects released with deleteLater() go only when their DeferredDelete events are
        // delivered. The test function never returns to a main event loop in between, so the
        // events are sent by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!bloc);

        // The room is a page nested in the shell, and it has to find the application-wide holders
        // from there. The pointers are compared with the members, so a copy or a newly made object
        // would not pass.
        RoutePage *room = router.topPage();
        QCOMPARE(room->provided(QStringLiteral("MessengerBloc")), &holders.messenger);
        QCOMPARE(room->provided(QStringLiteral("BalanceBloc")), &holders.balance);
        // Lent objects survive the shell (a delete of these stack objects would crash here).
        router.go(QStringLiteral("/splash"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Reads the object after the shell has gone, to show that it is still alive.
        QCOMPARE(holders.messenger.objectName(), QString());
    }
};

ORVEL_TEST(TstRouter)
#include "tst_router.moc"
