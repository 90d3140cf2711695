/*
 * Checks how links, notification payloads and launch arguments become routes, how a second copy of
 * the program reaches the running one, and how text and files are shared. Links go in through an
 * AppLinksSource or straight into a handler; what comes out is read from the resolved target, the
 * router's location or the captured log. The fakes at the top stand in for the save dialog, the
 * URL opener and the share sheet. Tests that install a fake through a static setInstance put null
 * back with a scope guard, since that instance is shared by the whole process. Time-dependent
 * checks move a FakeClock by hand, while socket checks use real sockets and child processes.
 */
#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/deep_link_handler.h"
#include "core/url_scheme/notification_routing.h"
#include "core/url_scheme/second_copy.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/url_scheme/share_service.h"
#include "core/url_scheme/url_opener.h"
#include "core/url_scheme/url_scheme_handler.h"
#include "core/utils/log_capture.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// A save dialog that answers one path.
class ChosenPath final : public FileDialogs
{
public:
    QString path;
    QCoro::Task<QStringList> openFiles(QString, QStringList) override { co_return {}; }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString) override
    {
        // A copy: the answer must not take the path away for the next call.
        const QString chosen = path;
        co_return chosen;
    }
};

// The two host groups are disjoint, so a row can put an OAuth path on a web host, or an invitation
// on a foreign one, and expect no target. A link is accepted by host and path together, not by
// either alone.
ServiceHosts testHosts()
{
    ServiceHosts hosts;
    hosts.oauthHosts = {QStringLiteral("id.test"), QStringLiteral("api.test")};
    hosts.webHosts = {QStringLiteral("app.test"), QStringLiteral("short.test")};
    return hosts;
}

// The smallest set of route dependencies that lets a Router be built and moved between the screens
// these tests visit.
RouterConfig plainConfig()
{
    AppRouteDeps deps;
    // Static because two of the lambdas give out its bare address: it has to outlive each router
    // built from this config. The authorize bloc is returned as a unique_ptr instead, so each call
    // makes a new object that the receiver owns.
    static QObject holder;
    deps.makeOAuthAuthorizeBloc = [] { return std::make_unique<QObject>(); };
    deps.messengerBloc = [] { return &holder; };
    deps.globalBalanceBloc = [] { return &holder; };
    return appRouterConfig(deps, {}, [](const QString &) { return QUrl(); });
}

// Keeps each URL it is asked to open and answers with a preset result, so no mail program is
// started.
class RecordingOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        // Recorded before the answer is given, so a refused URL is in the list as well.
        opened << url;
        return accept;
    }
    QList<QUrl> opened;
    bool accept = true;
};

// Stores what it was asked to share, then finishes or throws. The throw happens inside a
// coroutine, so the caller meets it when it awaits the task.
class RecordingFacility final : public ShareFacility
{
public:
    QCoro::Task<> shareText(QString text, std::optional<QString> subject,
                            ShareOrigin origin) override
    {
        texts.append({text, subject});
        origins << origin;
        if (fail)
            throw std::runtime_error("share sheet gone");
        co_return;
    }
    QCoro::Task<> shareFiles(QList<ShareFile> list, std::optional<QString> text,
                             ShareOrigin origin) override
    {
        files << list;
        // A missing text is stored as an empty string with no subject, so file shares add an entry
        // to the same list that text shares use.
        texts.append({text.value_or(QString()), std::nullopt});
        origins << origin;
        if (fail)
            throw std::runtime_error("cannot read file");
        co_return;
    }
    // The second value of each pair is the subject; nullopt means none was given, which is
    // different from an empty subject.
    QList<std::pair<QString, std::optional<QString>>> texts;
    QList<QList<ShareFile>> files;
    QList<ShareOrigin> origins;
    bool fail = false;
};

// Runs the event loop until the task ends, for at most 5 seconds. If the task throws, the line
// that sets the flag is never reached and the result is false, so a true result also shows that no
// exception came out of the task.
bool completes(QCoro::Task<> task)
{
    bool done = false;
    // The task and the flag pointer are passed as parameters because a coroutine moves its
    // parameters into its own frame. The task therefore stays alive while the coroutine is
    // suspended.
    auto run = [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    };
    run(std::move(task), &done);
    return QTest::qWaitFor([&] { return done; }, 5000);
}

} // namespace

// Qt Test runs each private slot as a test. A slot named with "_data" fills a table, and the slot
// of the same name without it runs once per row, fetching the columns by name.
class TstLinks : public QObject
{
    Q_OBJECT

private slots:
    // A web or "orvelid" link that opens the wrong place, takes a foreign host, lets a decoded
    // "&", "/", "?" or "#" change the route or add a query key, or accepts an over-long or
    // invalid code or token.
    void resolve_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("location"); // empty: no target
        QTest::addColumn<bool>("push");
        // Tells two kinds of refusal apart: false when the link matches no rule or its value is
        // missing or empty, true when a rule matches but the value is not acceptable.
        QTest::addColumn<bool>("invalid");
        const auto row = [](const char *name, const QString &link, const QString &location,
                            bool push = false, bool invalid = false) {
            QTest::newRow(name) << link << location << push << invalid;
        };
        // A null string counts as empty, which resolve() reads as "no target expected".
        const QString none;
        row("oauth", "https://id.test/oauth/auth?client_id=c1", "/oauth/authorize?client_id=c1",
            true);
        // The query has to be passed on in its encoded form. Decoded, "state=a%26b" would become
        // "state=a&b", which cuts the state to "a" and adds a key "b".
        row("oauth, encoded query kept", "https://api.test/oauth/auth?state=a%26b&x=1",
            "/oauth/authorize?state=a%26b&x=1", true);
        row("oauth, no query", "https://id.test/oauth/auth", "/oauth/authorize", true);
        row("oauth, web host", "https://app.test/oauth/auth?client_id=c1", none);
        row("oauth, foreign host", "https://evil.test/oauth/auth?client_id=c1", none);
        row("oauth, own scheme", "orvelid://id.test/oauth/auth?client_id=c1", none);
        row("chat invite", "https://app.test/invite/k7", "/chat-invite/k7", true);
        // Both rules could match this link; the path decides and the token is dropped.
        row("chat invite wins over token", "https://app.test/invite/k7?token=t1", "/chat-invite/k7",
            true);
        row("chat invite, empty code", "https://app.test/invite/", none);
        row("chat invite, three segments", "https://app.test/x/invite/k7", none);
        row("chat invite, foreign host", "https://evil.test/invite/k7", none);
        // Decoded, the code would be "k7/settings", which adds a path segment to the route and
        // could name a different screen.
        row("chat invite, %2F", "https://app.test/invite/k7%2Fsettings", none, false, true);
        row("token", "https://app.test/team-invite?token=t1", "/invite?token=t1");
        // In the program's own scheme the first word is the URL's host, not its path: here the
        // host is "invite" and the path is empty.
        row("token, host rule", "orvelid://invite?token=t1", "/invite?token=t1");
        row("token, none", "https://app.test/team-invite", none);
        row("token, foreign host", "http://evil.test/team-invite?token=t1", none);
        // The value decodes to "a&room=R" and must be encoded again when the location is built, or
        // "room" would become a key of its own.
        row("token, %26 stays a value", "orvelid://invite?token=a%26room%3DR",
            "/invite?token=a%26room%3DR");
        row("token, control character", "orvelid://invite?token=a%0Ab", none, false, true);
        // The longest accepted token has 1024 characters, and the next row shows that one more is
        // refused. The room rows below do the same at 128 and 129.
        row("token, 1024", "orvelid://invite?token=" + QString(1024, u't'),
            "/invite?token=" + QString(1024, u't'));
        row("token, 1025", "orvelid://invite?token=" + QString(1025, u't'), none, false, true);
        row("room", "https://short.test/room/AB12", "/dashboard/voice?publicCode=AB12");
        row("room, fragment dropped", "https://app.test/room/AB12#x",
            "/dashboard/voice?publicCode=AB12");
        row("room, empty last segment", "https://app.test/room/AB12/", none);
        // Decoded, this is "x&incoming=1&room=R". Put unescaped after "publicCode=" it would add
        // the keys "incoming" and "room" to the voice route.
        row("room, %26 smuggled", "https://app.test/room/x%26incoming%3D1%26room%3DR", none, false,
            true);
        row("room, %3F", "https://app.test/room/x%3Fincoming=1", none, false, true);
        row("room, 128", "https://app.test/room/" + QString(128, u'a'),
            "/dashboard/voice?publicCode=" + QString(128, u'a'));
        row("room, 129", "https://app.test/room/" + QString(129, u'a'), none, false, true);
        row("room, foreign host", "https://evil.test/room/AB12", none);
        row("user", "orvelid://user/u1", "/dashboard/user/u1");
        row("user, %2F", "orvelid://user/u1%2Fedit", none, false, true);
        // A dot segment would climb out of its parent: "/dashboard/user/.." means "/dashboard".
        // The encoded spelling in the next row decodes to the same two dots, so it has to be
        // refused too.
        row("user, ..", "orvelid://user/..", none, false, true);
        row("user, %2E%2E", "orvelid://user/%2E%2E", none, false, true);
        row("chat invite, .", "https://app.test/invite/.", none, false, true);
        row("room, ..", "https://app.test/room/..", none, false, true);
        row("user, web", "https://app.test/user/u1", none);
        row("chat is not a deep link", "orvelid://chat/c1", none);
        row("another scheme", "ftp://app.test/room/AB12", none);
    }
    void resolve()
    {
        QFETCH(QString, link);
        QFETCH(QString, location);
        QFETCH(bool, push);
        QFETCH(bool, invalid);
        AppLinksSource source;
        FakeClock clock;
        DeepLinkHandler handler(source, testHosts(), clock);
        bool wasInvalid = false;
        // Strict mode keeps the URL parser from repairing a malformed link, so the handler sees
        // the text as the row gives it. The flag starts as false, so a link that leaves it
        // untouched counts as not invalid.
        const auto target = handler.resolve(QUrl(link, QUrl::StrictMode), &wasInvalid);
        QCOMPARE(target.has_value(), !location.isEmpty());
        QCOMPARE(wasInvalid, invalid);
        if (!target)
            return;
        QCOMPARE(target->location, location);
        QCOMPARE(target->push, push);
    }

    // Decoded link values that reach the route table as another screen or an extra query key.
    void targetsKeepTheirShape()
    {
        AppLinksSource source;
        FakeClock clock;
        DeepLinkHandler handler(source, testHosts(), clock);
        const auto target =
            handler.resolve(QUrl(QStringLiteral("orvelid://invite?token=a%26incoming%3D1%23x")));
        QVERIFY(target);
        // Parsing the location again checks it as the router would read it: the token comes back
        // as "a&incoming=1#x" in one piece, with no separate "incoming" key and no fragment cut
        // off.
        const Location location = Location::parse(target->location);
        QCOMPARE(location.path(), u"/invite");
        QCOMPARE(location.queryValue(QStringLiteral("token")), QStringLiteral("a&incoming=1#x"));
        QVERIFY(!location.hasQueryItem(QStringLiteral("incoming")));
        QCOMPARE(DeepLinkTarget({QStringLiteral("/x"), true}).toString(),
                 u"DeepLinkTarget(/x, push: true)");
    }

    // An "orvelid" link that opens the wrong place, takes a path of the wrong length, or lets
    // an encoded "/" or "?" reach another screen.
    void translate_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("invalid");
        const auto row = [](const char *link, const char *location, bool invalid = false) {
            QTest::newRow(link) << QString::fromLatin1(link) << QString::fromLatin1(location)
                                << invalid;
        };
        row("orvelid://chat/c1", "/dashboard/messenger/c1");
        // Scheme and host are case-insensitive in a URL and QUrl lowers both, so "Chat" still
        // matches. The path keeps its case, which matters for ids.
        row("ORVELID://Chat/c1", "/dashboard/messenger/c1");
        // One segment too many, or none in the next row, means no match. That is not the same as
        // an invalid value, so the flag stays false.
        row("orvelid://chat/c1/x", "");
        row("orvelid://chat", "");
        row("orvelid://chat/c1%2Fsettings", "", true);
        row("orvelid://chat/c1%3Fx%3D1", "", true);
        row("orvelid://chat/.", "", true);
        row("orvelid://profile/%2E%2E", "", true);
        row("orvelid://profile/u1", "/dashboard/user/u1");
        // The calendar takes no id, so the rest of the path and the query are dropped rather than
        // refused.
        row("orvelid://calendar/anything?x=1", "/dashboard/calendar");
        row("orvelid://assistant", "/dashboard/assistant");
        // The "?" stays even when the query is empty. With a query, its encoded text follows
        // unchanged, so "a%26b" remains one value.
        row("orvelid://oauth-callback", "/oauth/desktop-callback?");
        row("orvelid://oauth-callback?code=a%26b&state=s",
            "/oauth/desktop-callback?code=a%26b&state=s");
        row("orvelid://user/u1", "");
        row("https://app.test/chat/c1", "");
    }
    void translate()
    {
        QFETCH(QString, link);
        QFETCH(QString, location);
        QFETCH(bool, invalid);
        bool wasInvalid = false;
        const auto got = UrlSchemePaths::translate(QUrl(link, QUrl::StrictMode), &wasInvalid);
        // A missing result becomes an empty string here, which is how the table writes "no route".
        QCOMPARE(got.value_or(QString()), location);
        QCOMPARE(wasInvalid, invalid);
    }

    // The repeat window counting from the latest delivery, dropping a different link, or not
    // dropping the same one within 3 s.
    void repeatWindow()
    {
        LogCapture log;
        AppLinksSource source;
        FakeClock clock;
        DeepLinkHandler handler(source, testHosts(), clock);
        const QString ignored = QStringLiteral("Deep link ignored: same link again");
        const QString link = QStringLiteral("orvelid://user/u1");
        // The handler is never given a router in this test, so the count of "ignored" lines is
        // what tells a repeat from a handled link.
        const auto repeats = [&] { return log.startingWith(ignored).size(); };
        handler.handleUri(link); // 0 s
        clock.advance(2000);
        handler.handleUri(link); // 2 s: a repeat
        QCOMPARE(repeats(), 1);
        handler.handleUri(QStringLiteral("orvelid://user/u2")); // another link: handled
        QCOMPARE(repeats(), 1);
        // Only the latest handled link is remembered. Handling u2 replaced u1, so u1 is accepted
        // again although no time has passed, and its window starts anew at 2 s.
        handler.handleUri(link); // after u2, u1 is new again
        QCOMPARE(repeats(), 1);
        // The clock now stands at 4999 ms. The u1 accepted at 2000 ms is 2999 ms old, just inside
        // the 3 s window.
        clock.advance(2999);
        handler.handleUri(link);
        QCOMPARE(repeats(), 2);

        // A second handler starts with nothing remembered, so the window can be checked with
        // explicit times.
        DeepLinkHandler fresh(source, testHosts(), clock);
        const QDateTime t0 = clock.nowLocal();
        QVERIFY(!fresh.isDuplicate(link, t0));
        QVERIFY(fresh.isDuplicate(link, t0.addMSecs(2000)));
        // The window runs from the last accepted delivery, not from the last repeat. Counted from
        // 0 ms, 4000 ms is outside it; counted from the repeat at 2000 ms it would still be
        // inside, and a link sent again and again would never get through.
        QVERIFY(!fresh.isDuplicate(link, t0.addMSecs(4000)));
        // The link accepted at 4000 ms opened a new window, and 6999 ms is 2999 ms into it.
        QVERIFY(fresh.isDuplicate(link, t0.addMSecs(6999)));
    }

    // Invitation tokens, codes or OAuth parameters written to the log.
    void logLinesHideValues_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("token") << "orvelid://invite?token=tok-secret-1"
                               << "Deep link received: orvelid://invite?…"
                               << "tok-secret-1";
        QTest::newRow("code") << "https://app.test/invite/code77"
                              << "Deep link received: https://app.test/invite/…"
                              << "code77";
        // The scheme, host and first path word stay readable for support; the rest of the path and
        // the whole query are each replaced by an ellipsis.
        QTest::newRow("oauth") << "https://id.test/oauth/auth?client_id=c1&state=st4te"
                               << "Deep link received: https://id.test/oauth/…?…"
                               << "st4te";
        QTest::newRow("room") << "https://app.test/room/R00M"
                              << "Deep link received: https://app.test/room/…"
                              << "R00M";
    }
    void logLinesHideValues()
    {
        QFETCH(QString, link);
        QFETCH(QString, line);
        QFETCH(QString, secret);
        LogCapture log;
        AppLinksSource source;
        FakeClock clock;
        DeepLinkHandler handler(source, testHosts(), clock);
        handler.handleUri(link);
        // Comparing the whole list also checks that the link is logged exactly once. The next
        // check then searches the entire log, so the value may not turn up in some other line
        // either.
        QCOMPARE(log.startingWith(QStringLiteral("Deep link received: ")), QStringList{line});
        QVERIFY(!log.contains(secret));
    }

    // Links from the source not reaching the router, the start link not handled, or a
    // source error going unlogged.
    void handlersNavigate()
    {
        LogCapture log;
        AppLinksSource source;
        // Set before either handler is started, because they pick the start link up as they
        // initialize.
        source.setStartLink(QStringLiteral("orvelid://chat/c1"));
        FakeClock clock;
        Router router(plainConfig());
        UrlSchemeHandler scheme(source);
        DeepLinkHandler deep(source, testHosts(), clock);
        // The start link is a chat link, which is the scheme handler's to open. Waiting for its
        // route first means that the deep link handler, started next, is seen not to move the
        // router away.
        scheme.initialize(router);
        QTRY_COMPARE(router.location(), u"/dashboard/messenger/c1");
        QVERIFY(completes(deep.init(router)));
        // Each delivery reaches both handlers. This one is a web link for the deep link handler,
        // and the profile link below is one for the scheme handler.
        source.deliver(QStringLiteral("https://app.test/invite/k7"));
        QTRY_COMPARE(router.location(), u"/chat-invite/k7");
        QCOMPARE(router.rootStack()->depth(), 2); // pushed above the shell
        source.deliver(QStringLiteral("orvelid://profile/u9"));
        QTRY_COMPARE(router.location(), u"/dashboard/user/u9");
        source.deliver(QStringLiteral("not a link"));
        // One error line, not two, although two handlers share the source.
        QCOMPARE(log.startingWith(QStringLiteral("Deep link error: ")).size(), 1);
        // The start link, the invitation and the profile link. The text that is no link counts as
        // an error and not as received.
        QCOMPARE(log.startingWith(QStringLiteral("Deep link received: ")).size(), 3);
    }

    // The start link taken from an option's value, or a plain word taken as a link.
    void startLinkFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"orvel-id"} << QString();
        QTest::newRow("after options")
            << QStringList{"orvel-id", "--api-base", "http://127.0.0.1:1", "orvelid://chat/c1"}
            << "orvelid://chat/c1";
        // The address has a scheme and would pass for a link by its look alone. It is skipped
        // because it is the value of the option before it.
        QTest::newRow("option value is not it")
            << QStringList{"orvel-id", "--api-base", "http://127.0.0.1:1"} << QString();
        QTest::newRow("first of two")
            << QStringList{"orvel-id", "orvelid://a/1", "orvelid://b/2"} << "orvelid://a/1";
        QTest::newRow("word skipped")
            << QStringList{"orvel-id", "hello", "--data-dir", "/tmp/x", "orvelid://user/u1"}
            << "orvelid://user/u1";
        // A bare "--" ends the options and takes no value, so the argument after it must not be
        // skipped as one.
        QTest::newRow("after --") << QStringList{"orvel-id", "--", "orvelid://user/u1"}
                                  << "orvelid://user/u1";
    }
    void startLinkFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QCOMPARE(AppLinksSource::startLinkFromArguments(arguments).value_or(QString()), link);
    }

    // The running copy not acknowledging a line, acknowledging it only once it has been handled
    // (the second copy's wait may end meanwhile), taking an over-long one, or refusing to listen
    // over a socket left by a crash; two directories sharing one socket.
    void secondCopyChannel()
    {
        TempDataDir dir;
        const QString name = SecondCopyChannel::serverName(dir.path());
        QVERIFY(name != SecondCopyChannel::serverName(dir.path() + QStringLiteral("/other")));
        // A socket file left behind by a crash.
        QFile stale(name);
        // A plain file is enough to block the path: binding a Unix socket to a name that exists
        // fails, so listen() has to clear it first.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SecondCopyChannel running(name);
        QVERIFY(running.listen());
        SecondCopyChannel second(name);
        // The counterpart of the stale file: when a live copy is listening, its socket must not be
        // cleared away and taken over.
        QVERIFY(!second.listen());

        QSignalSpy lines(&running, &SecondCopyChannel::lineReceived);
        QLocalSocket client;
        bool answeredFirst = false;
        // Looks at the client's descriptor at the moment the line is announced. Both ends live in
        // this thread, so the client cannot have read the reply yet, and a zero timeout asks
        // whether "ok" is already waiting without giving it time to arrive.
        connect(&running, &SecondCopyChannel::lineReceived, [&] {
            pollfd pfd{int(client.socketDescriptor()), POLLIN, 0};
            answeredFirst = ::poll(&pfd, 1, 0) == 1;
        });
        client.connectToServer(name);
        QVERIFY(client.waitForConnected(2000));
        client.write("orvelid://chat/c1\n");
        QTRY_COMPARE(lines.count(), 1);
        QVERIFY(answeredFirst);
        QCOMPARE(lines.first().first().toString(), u"orvelid://chat/c1");
        QTRY_VERIFY(client.bytesAvailable() > 0 || client.state() != QLocalSocket::ConnectedState);
        QCOMPARE(client.readAll(), QByteArray("ok\n"));

        QLocalSocket flood;
        flood.connectToServer(name);
        QVERIFY(flood.waitForConnected(2000));
        // One byte over the limit and no line end. The running copy must drop the connection
        // instead of buffering on, and the line count stays at the one from before.
        flood.write(QByteArray(SecondCopyChannel::kMaxLineBytes + 1, 'a'));
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(lines.count(), 1);

        QSignalSpy activations(&running, &SecondCopyChannel::activationRequested);
        QLocalSocket empty;
        empty.connectToServer(name);
        QVERIFY(empty.waitForConnected(2000));
        // An empty line carries no link. It asks the running copy to come forward, so it raises
        // the activation signal and not lineReceived.
        empty.write("\n");
        QTRY_COMPARE(activations.count(), 1);
        QCOMPARE(lines.count(), 1);
    }

    // The socket in a place another user can enter (a runtime directory that is not the
    // user's own or is open to others), or one whose name does not fit a socket address.
    void secondCopySocketPlace_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "open", "none", "long"
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("private runtime directory") << "private" << true;
        QTest::newRow("runtime directory open to others") << "open" << false;
        QTest::newRow("no runtime directory") << "none" << false;
        QTest::newRow("path too long for a socket") << "long" << false;
    }
    void secondCopySocketPlace()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        TempDataDir data;
        TempDataDir base;
        QString dir = base.path();
        // 120 characters make a valid directory name, but the full path is longer than the 108
        // bytes a Unix socket address holds on Linux. The directory stays private, so length alone
        // causes the fallback.
        if (runtime == u"long") {
            dir = QDir(base.path()).filePath(QString(120, u'r'));
            QVERIFY(QDir().mkpath(dir));
        }
        // In Qt's permission flags each hex digit is one group (owner, current user, group,
        // others), so 0x7777 gives everyone read, write and enter rights.
        QVERIFY(QFile::setPermissions(dir, runtime == u"open"
                                               ? QFileDevice::Permissions(0x7777)
                                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
        // An empty runtime path stands for a system that offers none.
        const QString name =
            SecondCopyChannel::serverName(data.path(), runtime == u"none" ? QString() : dir);
        QVERIFY(QDir::isAbsolutePath(name));
        QCOMPARE(name.startsWith(dir + u'/'), inRuntime);
        // The fallback is a socket with a fixed name inside the data directory, which keeps it
        // separate for each data directory.
        if (!inRuntime)
            QCOMPARE(name, QDir(data.path()).filePath(QStringLiteral("instance.sock")));
        // Copies with different data directories may run side by side and can share one runtime
        // directory, so the name has to depend on the data directory as well.
        QVERIFY(name != SecondCopyChannel::serverName(data.path() + QStringLiteral("/other"),
                                                      dir));
    }

    // A process of another user handing a line to the running copy (the channel was reachable
    // from a shared directory), or the running copy's line handed to a socket another user
    // made. Needs root to act as "nobody".
    void secondCopyRefusesOtherUsers()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a child as another user");
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // A directory anyone may enter, unlike the real ones, so the stranger can reach us.
        TempDataDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
        const QString ours = QDir(open.path()).filePath(QStringLiteral("ours.sock"));
        SecondCopyChannel running(ours);
        QVERIFY(running.listen());
        // Connecting to a Unix socket needs write permission on its file. With that granted, the
        // stranger does get a connection, and the refusal has to come from the channel's own check
        // of who is calling.
        QVERIFY(QFile::setPermissions(ours, QFileDevice::Permissions(0x7777)));
        QSignalSpy lines(&running, &SecondCopyChannel::lineReceived);

        // The stranger connects and sends a link; it must get no "ok" and deliver nothing.
        const pid_t sender = ::fork();
        // The child reports by exit code: 0 for refused, 1 for answered with "ok", 3 for failing
        // to change user, 4 for failing to connect. It leaves through _exit so that it does not
        // run the parent's cleanup, such as destructors.
        if (sender == 0) {
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group.
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(ours);
            memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
                ::_exit(4);
            const char line[] = "orvelid://chat/evil\n";
            if (::write(fd, line, sizeof(line) - 1) < 0)
                ::_exit(0); // refused before it could write
            char answer[8] = {};
            // Blocks until the running copy answers or closes the connection; a close gives 0
            // bytes and counts as a refusal.
            const ssize_t got = ::read(fd, answer, sizeof(answer));
            ::_exit(got > 0 && answer[0] == 'o' ? 1 : 0);
        }
        int status = -1;
        // Polls for the child instead of blocking on it. The running copy lives in this thread and
        // needs the event loop to accept and refuse the connection, while the child waits for just
        // that.
        QVERIFY(QTest::qWaitFor([&] { return ::waitpid(sender, &status, WNOHANG) == sender; },
                                10000));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(lines.count(), 0);

        // A socket of the stranger: the line is not handed to it.
        const QString theirs = QDir(open.path()).filePath(QStringLiteral("theirs.sock"));
        // Tells the parent when the child's socket is listening. Without it, the hand-over could
        // run before the socket exists and fail for that reason, not because of its owner.
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        const pid_t listener = ::fork();
        if (listener == 0) {
            ::close(pipeFds[0]);
            if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(theirs);
            memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
                ::listen(fd, 4) != 0)
                ::_exit(4);
            ::write(pipeFds[1], "L", 1);
            pollfd p{fd, POLLIN, 0};
            // If nobody connects within 3 s, the child ends with 0, which also means that no line
            // was handed over.
            if (::poll(&p, 1, 3000) > 0) {
                const int client = ::accept(fd, nullptr, nullptr);
                char buffer[256];
                // A caller that connects, sees whose socket it is and closes gives 0 bytes here.
                // Anything more means the line left the program, and the exit code becomes 1.
                const ssize_t got = ::read(client, buffer, sizeof(buffer));
                ::write(client, "ok\n", 3);
                ::_exit(got > 0 ? 1 : 0);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char ready = 0;
        // The parent has closed its own write end, so a child that dies before listening makes
        // this return 0 and fail instead of waiting forever.
        QCOMPARE(::read(pipeFds[0], &ready, 1), ssize_t(1));
        ::close(pipeFds[0]);
        QCOMPARE(SecondCopyChannel::handOver(theirs, QStringLiteral("orvelid://oauth?state=s1"),
                                             1000),
                 SecondCopyChannel::HandOver::Refused);
        // Blocking is fine here, since this child needs nothing from the parent's event loop and
        // its wait for a caller is limited.
        QCOMPARE(::waitpid(listener, &status, 0), listener);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A second lock on one data directory granted while the first is held, or the directory
    // staying locked after its holder is gone.
    void dataDirLock()
    {
        TempDataDir dir;
        auto first = std::make_unique<DataDirLock>(dir.path());
        QVERIFY(first->tryLock());
        // Asking again through the object that already holds the lock succeeds and changes
        // nothing.
        QVERIFY(first->tryLock());
        DataDirLock second(dir.path());
        // Refused even within one process: the lock belongs to the object, not to the process.
        QVERIFY(!second.tryLock());
        DataDirLock elsewhere(QDir(dir.path()).filePath(QStringLiteral("other")));
        // The directory is made after the lock object but before tryLock(), so building the object
        // does not need it to exist.
        QVERIFY(QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("other"))));
        QVERIFY(elsewhere.tryLock());
        // Destroying the holder gives the lock up, and the object that was refused before can then
        // take it.
        first.reset();
        QVERIFY(second.tryLock());
    }

    // A notification payload routed to the wrong place, its id able to reach another screen,
    // or an unknown payload routed at all.
    void routeFor_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("route"); // empty: none
        QTest::newRow("chat") << "chat:c1"
                              << "/dashboard/messenger/c1";
        // The payload is split at its first colon only. The rest, "a:b", is the id and is
        // percent-encoded as one path segment.
        QTest::newRow("chat, colon in id") << "chat:a:b"
                                           << "/dashboard/messenger/a%3Ab";
        QTest::newRow("chat, slash in id") << "chat:c1/settings"
                                           << "/dashboard/messenger/c1%2Fsettings";
        QTest::newRow("call") << "call:room-7"
                              << "/dashboard/call-history";
        // The room is not part of the route, so an empty one is accepted here, while a chat needs
        // its id.
        QTest::newRow("call, empty room") << "call:"
                                          << "/dashboard/call-history";
        QTest::newRow("oauth-consent") << "oauth-consent:g1"
                                       << "/oauth/consent/g1";
        QTest::newRow("profile") << "profile:u1"
                                 << "/dashboard/user/u1";
        QTest::newRow("no colon") << "chat"
                                  << "";
        QTest::newRow("chat, empty id") << "chat:"
                                        << "";
        // Percent-encoding leaves dots as they are, so encoding does not help against "..", and
        // such an id has to be refused outright. A slash can be encoded, which is why the row
        // above with one still gets a route.
        QTest::newRow("chat, ..") << "chat:.."
                                  << "";
        QTest::newRow("profile, .") << "profile:."
                                    << "";
        QTest::newRow("another kind") << "mail:m1"
                                      << "";
    }
    void routeFor()
    {
        QFETCH(QString, payload);
        QFETCH(QString, route);
        QCOMPARE(NotificationRouting::routeFor(payload).value_or(QString()), route);
    }

    // A subject passed when none was given, a failure reaching the caller or logged more than
    // once, or text that breaks out of its mail field.
    void shareText()
    {
        RecordingFacility facility;
        ShareFacility::setInstance(&facility);
        // Declared after the facility, so it runs first when the scope ends, also after a failed
        // check: the global pointer is cleared before the object it points to is gone.
        const auto restore = qScopeGuard([] { ShareFacility::setInstance(nullptr); });
        LogCapture log;
        QVERIFY(completes(orvel::shareText(nullptr, QStringLiteral("hi"))));
        QVERIFY(completes(orvel::shareText(nullptr, QStringLiteral("hi"), QStringLiteral("S"))));
        QCOMPARE(facility.texts.size(), 2);
        QCOMPARE(facility.texts[0].second, std::nullopt);
        QCOMPARE(facility.texts[1].second, std::optional<QString>(QStringLiteral("S")));
        // With no element to anchor to, the origin passed on equals a default-built one.
        QCOMPARE(facility.origins[0], ShareOrigin{});
        facility.fail = true;
        // The facility throws now, yet the task must still complete: the share functions catch the
        // error and log it. Comparing the whole list below checks that each failure gives exactly
        // one line.
        QVERIFY(completes(orvel::shareText(nullptr, QStringLiteral("hi"))));
        QVERIFY(completes(orvel::shareFiles(
            nullptr, {ShareFile{QStringLiteral("/tmp/r.mp3"), QStringLiteral("audio/mpeg")}})));
        QCOMPARE(log.startingWith(QStringLiteral("[shareText] error=")),
                 QStringList{QStringLiteral("[shareText] error=share sheet gone")});
        QCOMPARE(log.startingWith(QStringLiteral("[shareFiles] error=")),
                 QStringList{QStringLiteral("[shareFiles] error=cannot read file")});
    }

    // A shared file copied over one the user chose: a copy that fails must leave the file that
    // was there, and one that succeeds replaces it.
    void sharedFileReplacesOnlyWhenComplete()
    {
        QTemporaryDir dir;
        ChosenPath dialogs;
        FileDialogs::setInstance(&dialogs);
        const auto restore = qScopeGuard([] { FileDialogs::setInstance(nullptr); });
        dialogs.path = dir.filePath(QStringLiteral("report.pdf"));
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        write(dialogs.path, "mine");
        LogCapture log;
        // The source file does not exist, so the copy fails after the user has already chosen the
        // target.
        QVERIFY(completes(orvel::shareFiles(
            nullptr, {ShareFile{dir.filePath(QStringLiteral("gone.pdf")), {}}})));
        QCOMPARE(log.startingWith(QStringLiteral("[shareFiles] error=")).size(), 1);
        QCOMPARE(read(dialogs.path), QByteArray("mine"));
        // Also checks that no partly written copy is left lying beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"report.pdf"_qs});

        const QString source = dir.filePath(QStringLiteral("new.pdf"));
        write(source, "theirs");
        QVERIFY(completes(orvel::shareFiles(nullptr, {ShareFile{source, {}}})));
        QCOMPARE(read(dialogs.path), QByteArray("theirs"));
        // Still the one error from the failed share, so the successful one logged nothing.
        QCOMPARE(log.startingWith(QStringLiteral("[shareFiles] error=")).size(), 1);
    }

    // The desktop facility: a mail message whose fields "&", "=", "+", "#" or a line break
    // can split, an empty subject key, a refused opener not reported, or files "shared".
    void desktopFacility()
    {
        RecordingOpener opener;
        UrlOpener::setInstance(&opener);
        const auto restore = qScopeGuard([] { UrlOpener::setInstance(nullptr); });
        LogCapture log;
        // Each special character would do its own damage unencoded: "&subject=x" would add a
        // field, "+" may be read as a space, "#" would end the query and "%" could start an
        // escape.
        const QString body = QStringLiteral("a&subject=x+y #1 100%\nline 2");
        QVERIFY(completes(orvel::shareText(nullptr, body)));
        QVERIFY(completes(orvel::shareText(nullptr, body, QStringLiteral("Re: a&b"))));
        QCOMPARE(opener.opened.size(), 2);
        for (const QUrl &url : opener.opened)
            QCOMPARE(url.scheme(), u"mailto");
        // Read in encoded form so that the split happens at real separators only. Decoding first
        // would turn the "&" inside the body back into one.
        const QUrlQuery first(opener.opened[0].query(QUrl::FullyEncoded));
        QVERIFY(!first.hasQueryItem(QStringLiteral("subject")));
        QCOMPARE(first.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(first.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
        const QUrlQuery second(opener.opened[1].query(QUrl::FullyEncoded));
        QCOMPARE(second.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), u"Re: a&b");
        QVERIFY(log.startingWith(QStringLiteral("[share")).isEmpty());

        // The opener now reports failure, which must come out as one logged error and not as an
        // exception.
        opener.accept = false;
        QVERIFY(completes(orvel::shareText(nullptr, body)));
        QCOMPARE(log.startingWith(QStringLiteral("[shareText] error=")).size(), 1);
        // One file goes to the save dialog; several cannot be shared here.
        QVERIFY(completes(orvel::shareFiles(nullptr, {ShareFile{QStringLiteral("/tmp/a"), {}},
                                                      ShareFile{QStringLiteral("/tmp/b"), {}}})));
        QCOMPARE(log.startingWith(QStringLiteral("[shareFiles] error=")),
                 QStringList{QStringLiteral(
                     "[shareFiles] error=only one file can be shared on this platform")});
    }

    // An element outside any window anchored somewhere other than the 1-by-1 corner.
    void shareOrigin()
    {
        QQuickItem loose;
        loose.setSize(QSizeF(40, 20));
        // The element has a size of its own, but without a window it has no place on screen, so
        // the size is ignored and the 1-by-1 corner is used, as it is for no element at all.
        QCOMPARE(shareOriginFromContext(&loose), (ShareOrigin{0, 0, 1, 1}));
        QCOMPARE(shareOriginFromContext(nullptr), (ShareOrigin{0, 0, 1, 1}));
        ShareIntentService::instance().clearFiles();
        QVERIFY(ShareIntentService::instance().files().isEmpty());
    }
};

ORVEL_TEST(TstLinks)
#include "tst_links.moc"
