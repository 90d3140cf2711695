#include "core/config/service_hosts.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/group_settings/presentation/channel_settings_view_model.h"
#include "features/group_settings/presentation/chat_invite_view_model.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// A channel's settings as its owner and as an administrator, reached from the channel's title,
// and an invitation link handed to the running client, joined into the conversation.
class TstChannelInviteClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Holds on to m_standIn, so it is declared after it: members are built in this order and
    // destroyed in reverse.
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }

    void startSignedIn()
    {
        // Asked for before the client starts, so the channels are there when it first loads its
        // conversations.
        control(m_standIn, 0, QStringLiteral("/messenger/channel-fixtures"), Json::object());
        m_ui.startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
    }
    static QString webLink(const QString &code)
    {
        return u"https://"_s + ServiceHosts::builtIn().publicWebHost() + u"/invite/"_s + code;
    }
    // The waits go from outside in: room screen, tappable title, route, view model, finished
    // loading. Callers can then read the view model at once, without a wait of their own.
    void openChannelTitle(const QString &id)
    {
        router().go(u"/dashboard/messenger/"_s + id);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
        QObject *room = find(u"chatRoomScreen"_s)->property("viewModel").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(room->property("titleTappable").toBool(), 15000);
        m_ui.tap(u"titleBlock"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/"_s + id + u"/channel-settings"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.viewModelOf<ChannelSettingsViewModel>(u"channelSettingsScreen"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.viewModelOf<ChannelSettingsViewModel>(u"channelSettingsScreen"_s)->loading(), 15000);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    // The link source and the session lock outlive the client, so a start link or a lock left by
    // one test would reach the next one.
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void channelSettingsAsOwnerAndAdmin()
    {
        startSignedIn();
        openChannelTitle(u"ch-own"_s);
        auto *vm = m_ui.viewModelOf<ChannelSettingsViewModel>(u"channelSettingsScreen"_s);
        QVERIFY(vm->isOwner());
        // share() can still be null after loading() has ended, hence the null check inside the
        // retried condition.
        QTRY_VERIFY_WITH_TIMEOUT(vm->share() && vm->share()->invites().size() == 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"channelDelete"_s), 15000);
        QCOMPARE(find(u"channelNameField"_s)->property("text").toString(), u"Owned news");
        m_ui.screenshots(u"channel_settings_owner"_s);

        // The first settings page has to be gone before the second channel is opened; otherwise
        // the waits in openChannelTitle could be met by the owner's page.
        router().go(u"/dashboard/messenger"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"channelSettingsScreen"_s), 15000);
        openChannelTitle(u"ch-admin"_s);
        // Fetched again because the earlier pointer belonged to the page that was just closed.
        vm = m_ui.viewModelOf<ChannelSettingsViewModel>(u"channelSettingsScreen"_s);
        QVERIFY(vm->privileged() && !vm->isOwner());
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"conversationShareSection"_s), 15000);
        // An absent button proves something only once the page is laid out, so this follows the
        // wait for the share section.
        QVERIFY(!m_ui.shown(u"channelDelete"_s));
        m_ui.screenshots(u"channel_settings_admin"_s);
        // Saving goes back to the channel.
        find(u"channelNameField"_s)->setProperty("text", u"  Helped news 2 "_s);
        m_ui.tap(u"channelSettingsSave"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/ch-admin", 15000);
    }

    void inviteLinkJoins()
    {
        startSignedIn();
        AppLinksSource::instance().deliver(webLink(u"team-revoked"_s));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/chat-invite/team-revoked", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"chatInviteProblem"_s), 15000);
        m_ui.screenshots(u"chat_invite_revoked"_s);
        router().go(u"/dashboard/messenger"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"chatInviteScreen"_s), 15000);

        // The same link form as before, but this code leads to an offer to join:
        // /chat-invite/team-join, then after the tap the conversation g-join.
        AppLinksSource::instance().deliver(webLink(u"team-join"_s));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/chat-invite/team-join", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"chatInviteJoin"_s), 15000);
        m_ui.screenshots(u"chat_invite"_s);
        m_ui.tap(u"chatInviteJoin"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/g-join", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
    }
};

ORVEL_TEST(TstChannelInviteClient)
#include "tst_channel_invite_client.moc"
