#include "app/app_routes.h"
#include "core/router/router.h"
#include "shell_fakes.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::test;

namespace {

using Opt = std::optional<QString>;

QVariantMap invite(std::initializer_list<std::pair<const char *, QString>> fields)
{
    QVariantMap out;
    for (const auto &[k, v] : fields)
        out.insert(QString::fromLatin1(k), v);
    return out;
}

QStringList selectedLabels(const QString &location)
{
    QStringList out;
    for (const ActivityEntry &e : DesktopShellController::activityEntries())
        if (DesktopShellController::isSelected(e.route, location))
            out << e.label;
    return out;
}

Resolution resolved(Router &router, const QString &location, const QVariant &extra)
{
    std::optional<Resolution> out;
    auto wrap = [](QCoro::Task<Resolution> t, std::optional<Resolution> *o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    };
    wrap(router.resolve(location, extra, true), &out);
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 5000))
        qFatal("resolve did not finish");
    return *out;
}

} // namespace

class TstDesktopShellController : public QObject
{
    Q_OBJECT
private slots:
    // A title row out of order or a prefix test that lets a neighbour's title win.
    void titleFor_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("title");
        QTest::newRow("messenger") << "/dashboard/messenger" << "Messenger";
        QTest::newRow("chat") << "/dashboard/messenger/c1" << "Messenger";
        QTest::newRow("calls") << "/dashboard/call-history" << "Calls";
        QTest::newRow("assistant") << "/dashboard/assistant" << "Assistant";
        QTest::newRow("calendar") << "/dashboard/calendar" << "Calendar";
        QTest::newRow("wallet") << "/dashboard/billing/wallet" << "Billing";
        QTest::newRow("transactions") << "/dashboard/billing/transactions" << "Billing";
        QTest::newRow("ai toggles") << "/dashboard/settings/ai-toggles" << "AI settings";
        QTest::newRow("settings") << "/dashboard/settings" << "Settings";
        QTest::newRow("wallpaper") << "/dashboard/settings/wallpaper" << "Settings";
        QTest::newRow("notes") << "/dashboard/notes" << "Orvel ID";
        QTest::newRow("mail") << "/mail" << "Orvel ID";
        QTest::newRow("profile") << "/dashboard/profile" << "Orvel ID";
        QTest::newRow("kyc") << "/dashboard/kyc" << "Orvel ID";
    }
    void titleFor()
    {
        QFETCH(QString, location);
        QFETCH(QString, title);
        QCOMPARE(DesktopShellController::titleFor(location), title);
    }

    // Settings selected together with AI settings, or an entry selected by a near route.
    void selection_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("selected");
        for (const ActivityEntry &e : DesktopShellController::activityEntries())
            QTest::newRow(qPrintable(e.route)) << e.route << QStringList{e.label};
        QTest::newRow("chat") << "/dashboard/messenger/c1" << QStringList{"Messenger"};
        QTest::newRow("mail message") << "/mail/42" << QStringList{"Mail"};
        QTest::newRow("wallpaper") << "/dashboard/settings/wallpaper" << QStringList{"Settings"};
        QTest::newRow("transactions") << "/dashboard/billing/transactions" << QStringList{};
        QTest::newRow("kyc") << "/dashboard/kyc" << QStringList{};
    }
    void selection()
    {
        QFETCH(QString, location);
        QFETCH(QStringList, selected);
        QCOMPARE(selectedLabels(location), selected);
    }

    // The activity bar's order, labels or routes drifting from the shortcuts and titles.
    void activityEntriesInOrder()
    {
        QStringList labels;
        for (const ActivityEntry &e : DesktopShellController::activityEntries())
            labels << e.label + u'=' + e.route;
        QCOMPARE(labels, (QStringList{"Messenger=/dashboard/messenger",
                                      "Calls=/dashboard/call-history",
                                      "Assistant=/dashboard/assistant",
                                      "Calendar=/dashboard/calendar",
                                      "Wallet=/dashboard/billing/wallet",
                                      "Notes=/dashboard/notes", "Mail=/mail",
                                      "Contacts=/dashboard/contacts",
                                      "Profile=/dashboard/profile",
                                      "AI settings=/dashboard/settings/ai-toggles",
                                      "Settings=/dashboard/settings"}));
    }

    // Connecting twice as the same user, not connecting as a new user, or an error of the
    // store escaping the shell.
    void connectOnStart_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("currentUser");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QStringList>("events");
        const QString none; // null: not stored
        QTest::newRow("connected as stored user") << true << "u1" << "tok" << "u1" << false
                                                  << QStringList{};
        QTest::newRow("connected as another user")
            << true << "u2" << "tok" << "u1" << false << QStringList{"ConnectMessenger(tok,u1)"};
        QTest::newRow("not connected") << false << "u1" << "tok" << "u1" << false
                                       << QStringList{"ConnectMessenger(tok,u1)"};
        QTest::newRow("connected, no stored user")
            << true << none << "tok" << none << false << QStringList{"ConnectMessenger(tok,-)"};
        QTest::newRow("no token") << false << none << none << "u1" << false << QStringList{};
        QTest::newRow("store fails") << false << none << "tok" << "u1" << true << QStringList{};
    }
    void connectOnStart()
    {
        QFETCH(bool, connected);
        QFETCH(QString, currentUser);
        QFETCH(QString, token);
        QFETCH(QString, userId);
        QFETCH(bool, storeFails);
        QFETCH(QStringList, events);
        ShellHarness h;
        h.messenger.connected = connected;
        h.messenger.currentUser = currentUser.isNull() ? Opt() : Opt(currentUser);
        h.token = token.isNull() ? Opt() : Opt(token);
        h.userId = userId.isNull() ? Opt() : Opt(userId);
        h.storeFails = storeFails;
        h.controller->start();
        h.controller->start();
        QCOMPARE(h.messenger.events, events);
    }

    // A dropped connection never reconnected, reconnected at once, reconnected although the
    // socket came back, or reconnected more than once per drop.
    void reconnectsFiveSecondsAfterADrop()
    {
        ShellHarness h;
        h.messenger.connected = true;
        h.messenger.currentUser = QStringLiteral("u1");
        h.controller->start();
        QVERIFY(h.messenger.events.isEmpty());

        // The state follows the socket.
        h.messenger.connected = false;
        h.realtime.drop();
        h.clock.advance(DesktopShellController::kReconnectCheckMs - 1);
        QVERIFY(h.messenger.events.isEmpty());
        h.clock.advance(1);
        QCOMPARE(h.messenger.events, QStringList{"ConnectMessenger(tok,u1)"});

        // Back by itself before the check: nothing.
        h.messenger.events.clear();
        h.realtime.drop();
        h.realtime.connected = true;
        h.clock.advance(DesktopShellController::kReconnectCheckMs);
        QVERIFY(h.messenger.events.isEmpty());

        // Two drops within 5 s: two checks, one event each while still disconnected.
        h.realtime.connected = false;
        h.realtime.drop();
        h.clock.advance(1000);
        h.realtime.drop();
        h.clock.advance(DesktopShellController::kReconnectCheckMs);
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 2);
    }

    // A refusal (the service restarting) left as final: no live messages until the client
    // restarts. The shell says so and connects again after a growing delay, capped and with
    // jitter, also when the messenger state still says connected; the banner's retry connects
    // at once in place of the attempt waited for, the delays still growing; a connection ends
    // it all.
    void refusalRetried()
    {
        ShellHarness h;
        h.messenger.connected = true;
        h.messenger.currentUser = QStringLiteral("u1");
        h.realtime.connected = true;
        h.controller->start();
        QVERIFY(!h.controller->isRealtimeDown());

        QList<qint64> waits;
        for (int i = 0; i < 7; ++i) {
            h.realtime.refuse();
            QVERIFY(h.controller->isRealtimeDown());
            QVERIFY(!h.controller->isRealtimeRetrying());
            const int before = h.messenger.count(QStringLiteral("ConnectMessenger"));
            waits << h.clock.msToNextTimer();
            h.clock.advance(waits.last() - 1);
            QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), before);
            h.clock.advance(1);
            QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), before + 1);
            QVERIFY(h.controller->isRealtimeRetrying());
        }
        QCOMPARE(waits, (QList<qint64>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));

        // Jitter: the same step waits half of it at the low end.
        h.random = 0.0;
        QCOMPARE(h.controller->retryDelay(1), 2000);
        QCOMPARE(h.controller->retryDelay(9), 30000);

        // The banner's retry: at once, and the next refusal waits the next, longer delay.
        h.random = 1.0;
        h.controller->retryRealtime(); // nothing: an attempt is under way
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 7);
        h.realtime.refuse();
        h.controller->retryRealtime();
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 8);
        h.realtime.refuse();
        QCOMPARE(h.clock.msToNextTimer(), DesktopShellController::kPressedRetryMs);
        h.clock.advance(DesktopShellController::kPressedRetryMs);
        QCOMPARE(h.clock.msToNextTimer(), 60000 - DesktopShellController::kPressedRetryMs);

        h.realtime.comeBack();
        QVERIFY(!h.controller->isRealtimeDown());
        QVERIFY(!h.controller->isRealtimeRetrying());
        h.clock.advance(120000);
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 8);
        h.controller->retryRealtime(); // nothing to retry while connected
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 8);

        // A shell hidden for good retries nothing.
        h.realtime.refuse();
        h.controller->setShown(false);
        h.clock.advance(120000);
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), 8);
    }

    // A service that refuses at once ended each attempt before the next press: twenty presses
    // of the banner's retry were twenty handshakes. A pressed attempt runs its span, saying it
    // connects, and presses meanwhile start nothing; after it one press is one attempt again.
    void retryPressedWhileConnecting()
    {
        ShellHarness h;
        h.messenger.connected = true;
        h.messenger.currentUser = QStringLiteral("u1");
        h.realtime.connected = true;
        h.controller->start();
        h.realtime.refuse();
        QVERIFY(h.controller->isRealtimeDown());
        const int before = h.messenger.count(QStringLiteral("ConnectMessenger"));
        for (int press = 0; press < 20; ++press) {
            h.controller->retryRealtime();
            h.realtime.refuse();
            QVERIFY(h.controller->isRealtimeRetrying());
            h.clock.advance(DesktopShellController::kPressedRetryMs / 40);
        }
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), before + 1);
        h.clock.advance(DesktopShellController::kPressedRetryMs / 2);
        QVERIFY(h.controller->isRealtimeDown());
        QVERIFY(!h.controller->isRealtimeRetrying());
        h.controller->retryRealtime();
        QCOMPARE(h.messenger.count(QStringLiteral("ConnectMessenger")), before + 2);
        h.realtime.comeBack();
        QVERIFY(!h.controller->isRealtimeRetrying());
    }

    // A shell that went away (hidden for good or deleted) still reconnecting after its wait.
    void shellGoneDuringTheWaitSendsNothing()
    {
        {
            ShellHarness h;
            h.messenger.connected = true;
            h.messenger.currentUser = QStringLiteral("u1");
            h.controller->start();
            h.realtime.drop();
            h.controller->setShown(false);
            h.clock.advance(DesktopShellController::kReconnectCheckMs);
            h.realtime.drop(); // no longer subscribed
            h.clock.advance(DesktopShellController::kReconnectCheckMs);
            QVERIFY(h.messenger.events.isEmpty());
        }
        ShellHarness h;
        h.messenger.connected = true;
        h.messenger.currentUser = QStringLiteral("u1");
        h.controller->start();
        h.realtime.drop();
        h.controller.reset();
        h.clock.advance(DesktopShellController::kReconnectCheckMs);
        QVERIFY(h.messenger.events.isEmpty());
    }

    // The caller's fallback name lost, a second sheet for the same room, or a sheet left open
    // (or closed twice) after a withdrawal.
    void invitationOpensOneSheetPerRoom()
    {
        ShellHarness h;
        h.messenger.setInvite(invite({{"roomName", "r1"}, {"conversationId", "c1"}}));
        QCOMPARE(h.openSheets(), 1);
        QCOMPARE(h.sheets[0]->shown.value("callerName").toString(), u"User");
        QVERIFY(!h.sheets[0]->shown.contains("callerAvatar"));
        QCOMPARE(h.controller->shownRoomName(), Opt(QStringLiteral("r1")));

        // A changed payload for the same room opens nothing new.
        h.messenger.setInvite(invite({{"roomName", "r1"}, {"fromUserName", "Ann"}}));
        QCOMPARE(h.sheets.size(), 1);

        // Withdrawn: the sheet closes and the invitation is cleared once.
        h.messenger.setInvite(std::nullopt);
        QCOMPARE(h.openSheets(), 0);
        QCOMPARE(h.controller->shownRoomName(), Opt());
        QCOMPARE(h.messenger.count("DismissCallInvite"), 1);
        QCOMPARE(h.controller->openSheetCount(), 0);

        // The same room again after it closed: a new sheet.
        h.messenger.setInvite(invite({{"roomName", "r1"}}));
        QCOMPARE(h.openSheets(), 1);
        QCOMPARE(h.sheets.size(), 2);
    }

    // A withdrawal that closes whatever popup is on top instead of its own sheet.
    void withdrawalClosesItsOwnSheet()
    {
        ShellHarness h;
        h.messenger.setInvite(invite({{"roomName", "r1"}}));
        // Another invitation's sheet opens above the first one.
        h.messenger.setInvite(invite({{"roomName", "r2"}}));
        QCOMPARE(h.openSheets(), 2);
        FakeSheet other({});
        other.open(); // an unrelated popup above both

        h.messenger.setInvite(std::nullopt);
        QVERIFY(h.sheets[0]->isOpen);
        QVERIFY(!h.sheets[1]->isOpen);
        QVERIFY(other.isOpen);
        QCOMPARE(h.messenger.count("DismissCallInvite"), 1);
    }

    // Accept or decline clearing the invitation twice, declining sending "call_ended" without
    // a conversation, or a failed send escaping.
    void answering_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QVariantMap>("call");
        QTest::addColumn<QStringList>("callEnded");
        QTest::addColumn<int>("pushes");
        const QVariantMap full = invite({{"roomName", "r1"}, {"conversationId", "c1"}});
        QTest::newRow("accept") << true << full << QStringList{} << 1;
        QTest::newRow("decline") << false << full << QStringList{"c1|r1"} << 0;
        QTest::newRow("decline without conversation")
            << false << invite({{"roomName", "r1"}}) << QStringList{} << 0;
        QTest::newRow("decline without room")
            << false << invite({{"conversationId", "c1"}}) << QStringList{} << 0;
    }
    void answering()
    {
        QFETCH(bool, accept);
        QFETCH(QVariantMap, call);
        QFETCH(QStringList, callEnded);
        QFETCH(int, pushes);
        ShellHarness h;
        h.messenger.setInvite(call);
        QObject *sheet = h.sheets.value(0);
        QVERIFY(sheet);
        if (accept)
            h.controller->accept(sheet);
        else
            h.controller->decline(sheet);
        // A second tap while it closes does nothing more.
        if (accept)
            h.controller->accept(sheet);
        else
            h.controller->decline(sheet);
        QCOMPARE(h.openSheets(), 0);
        QCOMPARE(h.messenger.count("DismissCallInvite"), 1);
        QCOMPARE(h.realtime.callEnded, callEnded);
        QCOMPARE(h.pushed.size(), pushes);
        QCOMPARE(h.controller->shownRoomName(), Opt());

        h.realtime.failSend = true;
        h.messenger.setInvite(call);
        h.controller->decline(h.sheets.value(1));
        QCOMPARE(h.openSheets(), 0);
    }

    // A sheet of the previous account left over the sign-in page, or "call_ended" sent for it.
    void signingOutClosesOpenSheets()
    {
        ShellHarness h;
        h.messenger.setInvite(invite({{"roomName", "r1"}, {"conversationId", "c1"}}));
        h.controller->signedOut();
        QCOMPARE(h.openSheets(), 0);
        QVERIFY(h.realtime.callEnded.isEmpty());
        QVERIFY(h.pushed.isEmpty());
        QCOMPARE(h.controller->shownRoomName(), Opt());
    }

    // A sheet that, once its shell is gone, still reports to it (use after free).
    void sheetOutlivesItsShell()
    {
        ShellHarness h;
        h.messenger.setInvite(invite({{"roomName", "r1"}}));
        QPointer<FakeSheet> sheet = h.sheets.value(0);
        h.controller.reset();
        QVERIFY(sheet && sheet->isOpen);
        sheet->close();
        QVERIFY(h.messenger.events.isEmpty());
    }

    // Values that add parameters or end the query, the key in the location, or an empty key
    // taken for none.
    void acceptLocation_data()
    {
        QTest::addColumn<QVariantMap>("call");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariant>("key");
        QTest::newRow("all") << invite({{"roomName", "room 1&x=2"},
                                        {"conversationId", "c/1?"},
                                        {"fromUserName", "Ann #1+"},
                                        {"fromUserAvatar", "https://cdn.example/a.png?s=1"},
                                        {"e2eeKey", "k+/=&?"}})
                             << "/dashboard/voice?room=room%201%26x%3D2&convId=c%2F1%3F"
                                "&incoming=1&callee=Ann%20%231%2B"
                                "&calleeAvatar=https%3A%2F%2Fcdn.example%2Fa.png%3Fs%3D1"
                             << QVariant(QStringLiteral("k+/=&?"));
        QTest::newRow("no name, no conversation, empty avatar")
            << invite({{"roomName", "r1"}, {"fromUserAvatar", ""}})
            << "/dashboard/voice?room=r1&incoming=1&callee=User" << QVariant();
        QTest::newRow("empty key") << invite({{"roomName", "r1"}, {"e2eeKey", ""}})
                                   << "/dashboard/voice?room=r1&incoming=1&callee=User"
                                   << QVariant(QString(""));
        QTest::newRow("unreserved and sub-delims")
            << invite({{"roomName", "a-b_c.d!e~f*g'h(i)"}, {"fromUserName", "Ёж"}})
            << "/dashboard/voice?room=a-b_c.d!e~f*g'h(i)&incoming=1&callee=%D0%81%D0%B6"
            << QVariant();
    }
    void acceptLocation()
    {
        QFETCH(QVariantMap, call);
        QFETCH(QString, location);
        QFETCH(QVariant, key);
        ShellHarness h;
        h.messenger.setInvite(call);
        h.controller->accept(h.sheets.value(0));
        QCOMPARE(h.pushed.size(), 1);
        QCOMPARE(h.pushed[0].location, location);
        QCOMPARE(h.pushed[0].extra.contains("e2ee"), key.isValid());
        if (key.isValid())
            QCOMPARE(h.pushed[0].extra.value("e2ee"), key);
        QVERIFY(!h.pushed[0].location.contains(QStringLiteral("e2ee")));
    }

    // The call screen reading other values than the shell meant, or losing the key that
    // travels in memory.
    void voiceRouteReadsWhatAcceptBuilds()
    {
        const IncomingCall call{QStringLiteral("Ann & Bob"), QStringLiteral("https://a/b?c=d"),
                                QStringLiteral("room=1&incoming=0"), QStringLiteral("c 1"),
                                QStringLiteral("key/+=")};
        const CallRoute route = CallRoute::answering(call);
        Router router(appRouterConfig({}, {}, {}));
        const Resolution r = resolved(router, route.location, route.extra);
        QCOMPARE(r.outcome, Resolution::Outcome::Pages);
        QCOMPARE(r.pages.back().spec.screen, u"VoiceCallScreen");
        const QVariantMap args = r.pages.back().spec.arguments;
        QCOMPARE(args.value("room").toString(), call.roomName);
        QCOMPARE(args.value("convId").toString(), call.conversationId);
        QCOMPARE(args.value("callee").toString(), call.callerName);
        QCOMPARE(args.value("calleeAvatar").toString(), *call.callerAvatar);
        QCOMPARE(args.value("e2ee").toString(), *call.e2eeKey);
        QCOMPARE(args.value("incoming").toBool(), true);
        QCOMPARE(args.value("outgoing").toBool(), false);
        QVERIFY(!args.contains("publicCode"));

        // Without a key the screen gets none, not an empty one.
        const IncomingCall keyless{QStringLiteral("Ann"), {}, QStringLiteral("r"), {}, {}};
        const CallRoute plain = CallRoute::answering(keyless);
        const Resolution r2 = resolved(router, plain.location, plain.extra);
        QVERIFY(!r2.pages.back().spec.arguments.contains("e2ee"));
        QVERIFY(!r2.pages.back().spec.arguments.contains("convId"));
    }
};

ORVEL_TEST(TstDesktopShellController)
#include "tst_desktop_shell_controller.moc"
