#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/group_settings/presentation/group_settings_view_model.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "features/user_profile/presentation/user_profile_view_model.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// A contact's profile with its shared media and recordings, its alias editor, and a group's
// settings as its owner, reached by clicking inside the whole client against the stand-in.
class TstPeopleClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    void tap(const QString &name) { m_ui.tap(name); }
    void click(QQuickItem *item) { m_ui.click(item); }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    template <typename T> T *viewModelOf(const QString &page) { return m_ui.viewModelOf<T>(page); }

    void startSignedIn()
    {
        m_ui.startSignedIn();
        // Role and ownership checks depend on knowing who is signed in, so nothing goes on until
        // the messenger has the user id.
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
    }
    // The room from the list's route, then a click on its title.
    void openConversationTitle(const QString &id)
    {
        router().go(u"/dashboard/messenger/"_s + id);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
        // The item can exist before its text does, so the wait covers both; the null check keeps a
        // retry from reading a property of a missing item.
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatTitle"_s) && !find(u"chatTitle"_s)->property("text").toString().isEmpty(), 15000);
        // The title reacts once the room knows its conversation.
        QObject *room = find(u"chatRoomScreen"_s)->property("viewModel").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(room->property("titleTappable").toBool(), 15000);
        tap(u"titleBlock"_s);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    // The client is taken down first, then the link source and session lock are cleared; those two
    // are process-wide and would carry their state into the next test.
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void profileAndAlias()
    {
        const std::string base = toStd(m_standIn.baseUrl().toString());
        // Places one list for conversation c1 under one media type. The pictures, documents and
        // links are separate fixtures, so it is called once for each type.
        const auto media = [&](const char *type, const Json &items) {
            control(m_standIn, 0, QStringLiteral("/people/media"),
                    Json{{"conversationId", "c1"}, {"type", type}, {"items", items}});
        };
        media("media", Json::array({Json{{"id", "p1"}, {"fileUrl", base + "/recordings/none.jpg"}}}));
        media("documents", Json::array({Json{{"id", "d1"}, {"fileName", "plan.pdf"}},
                                        Json{{"id", "d2"}, {"fileName", "archive.tar.gz"}}}));
        media("links", Json::array({Json{{"id", "l1"}, {"content", "see https://example.org/spec"}}}));
        // The single call carries a recording address and a summary, which is what the one row
        // expected in recordings() comes from.
        control(m_standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries",
                      {Json{{"id", "h1"}, {"conversationId", "c1"}, {"startedAt", "2026-01-05T09:00:00.000Z"},
                            {"meetingSummary",
                             {{"recordingUrl", base + "/recordings/short.wav"},
                              {"summary", "We agreed on the plan and the dates."}}}}}}});
        startSignedIn();
        openConversationTitle(u"c1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/user/u2", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(viewModelOf<UserProfileViewModel>(u"userProfileScreen"_s), 15000);
        UserProfileViewModel *vm = viewModelOf<UserProfileViewModel>(u"userProfileScreen"_s);
        // The page can be up before the person's relation to the user is known, so the action is
        // awaited and not read once.
        QTRY_COMPARE_WITH_TIMEOUT(vm->action(), UserProfileViewModel::Action::Contact, 15000);
        // The recordings come from the call history, which loads on its own; counting rows before
        // callsLoading() falls could find none.
        QTRY_VERIFY_WITH_TIMEOUT(vm->sharedMedia() && !vm->sharedMedia()->callsLoading(), 15000);
        QCOMPARE(vm->sharedMedia()->recordings()->rowCount(), 1);
        QCOMPARE(vm->sharedMedia()->files()->rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"inlineSharedMedia"_s), 10000);
        tap(u"mediaTab1"_s);
        screenshots(u"user_profile"_s);

        tap(u"userProfileEditAlias"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"aliasField"_s) && find(u"aliasField"_s)->isVisible(), 15000);
        find(u"aliasField"_s)->setProperty("text", u"Bobby"_s);
        screenshots(u"edit_alias"_s);
        tap(u"aliasSave"_s);
        // The editor has to close first. The profile below it stays alive, so vm is still valid
        // and its title is then awaited, as it changes to the alias once the saved value arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"editAliasScreen"_s), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->title(), u"Bobby", 15000);
    }

    void groupSettingsAsOwner()
    {
        startSignedIn();
        openConversationTitle(u"g1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/g1/settings", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(viewModelOf<GroupSettingsViewModel>(u"groupSettingsScreen"_s), 15000);
        GroupSettingsViewModel *vm = viewModelOf<GroupSettingsViewModel>(u"groupSettingsScreen"_s);
        QVERIFY(vm->isOwner());
        // Members load after the page opens, so their number is awaited. The menu button of u2
        // checked next needs those rows.
        QTRY_COMPARE_WITH_TIMEOUT(vm->memberCount(), 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"memberMore:u2"_s) && find(u"memberMore:u2"_s)->isVisible(), 15000);
        QVERIFY(find(u"groupDeleteRow"_s)->isVisible());
        screenshots(u"group_settings"_s);
        // A member's row opens the profile.
        tap(u"memberRow:u3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/user/u3", 15000);
    }

    // The group's shared media from its settings page: every page of pictures, the files
    // and the links, each tab reached by clicking.
    void sharedMediaFromGroupSettings()
    {
        const std::string files = toStd(m_standIn.baseUrl().toString()) + "/shared-files/";
        Json media = Json::array();
        for (int i = 1; i <= 14; ++i) {
            Json item{{"id", "m" + std::to_string(i)},
                      {"fileUrl", files + "m" + std::to_string(i) + ".bmp"},
                      {"sentAt", "2026-01-05T09:00:00Z"}};
            // Items 4, 8 and 12 become videos with a thumbnail of their own; the other eleven stay
            // pictures.
            if (i % 4 == 0) {
                item["fileType"] = "video";
                item["thumbnailLargeUrl"] = files + "m" + std::to_string(i) + ".bmp";
            }
            media.push_back(item);
        }
        // A page size of 5 splits the 14 items into pages of 5, 5 and 4, so the client has to ask
        // three times to get them.
        control(m_standIn, 0, QStringLiteral("/people/media"),
                Json{{"conversationId", "g1"}, {"type", "media"}, {"items", media}, {"pageSize", 5}});
        // The names include one with two dots, one with path parts and a script; the sizes are 1.5
        // times 1024, exactly 1024 squared and one below 1024.
        control(m_standIn, 0, QStringLiteral("/people/media"),
                Json{{"conversationId", "g1"},
                     {"type", "documents"},
                     {"items", Json::array({Json{{"id", "d1"}, {"fileName", "report.final.pdf"}, {"fileSize", 1536},
                                                 {"sentAt", "2026-01-05T09:00:00Z"}, {"fileUrl", files + "d1"}},
                                            Json{{"id", "d2"}, {"fileName", "../../x.pdf"}, {"fileSize", 1048576},
                                                 {"fileUrl", files + "d2"}},
                                            Json{{"id", "d3"}, {"fileName", "run.sh"}, {"fileSize", 1023},
                                                 {"fileUrl", files + "d3"}}})}});
        control(m_standIn, 0, QStringLiteral("/people/media"),
                Json{{"conversationId", "g1"},
                     {"type", "links"},
                     {"items", Json::array({Json{{"id", "l1"}, {"content", "plan at https://example.org/plan today"},
                                                 {"sentAt", "2026-01-04T10:00:00Z"}}})}});
        startSignedIn();
        openConversationTitle(u"g1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/g1/settings", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"groupMediaRow"_s) && find(u"groupMediaRow"_s)->isVisible(), 15000);
        // Scrolled into view, as the user would.
        QQuickItem *row = find(u"groupMediaRow"_s);
        // Climbs from the row to the nearest flickable ancestor, since a click on a row outside
        // the visible area would miss it.
        for (QQuickItem *up = row->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                // Measured against the content item, not the window, so the result does not depend
                // on how far the page is already scrolled.
                const qreal y = row->mapToItem(up->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
                // Leaves 100 px above the row but stays within the scroll range. With y at 900, a
                // content height of 1200 and a view of 600, the smaller of 800 and 600 gives 600;
                // with y at 50 the negative value is raised to 0.
                up->setProperty("contentY", qMax(0.0, qMin(y - 100, up->property("contentHeight").toReal() - up->height())));
                break;
            }
        }
        QTest::qWait(300);
        tap(u"groupMediaRow"_s);
        QTRY_VERIFY_WITH_TIMEOUT(viewModelOf<SharedMediaViewModel>(u"sharedMediaScreen"_s), 15000);
        SharedMediaViewModel *vm = viewModelOf<SharedMediaViewModel>(u"sharedMediaScreen"_s);
        // The grid asks for pages until it is full or the pages end; the rest on scrolling.
        QTRY_VERIFY_WITH_TIMEOUT(vm->media()->rowCount() >= 5 && !vm->requesting(SharedMediaViewModel::MediaTab),
                                 15000);
        auto *grid = qobject_cast<QQuickItem *>(find(u"sharedMediaGrid"_s));
        QVERIFY(grid);
        // The grid is sent to its end again on each check, because contentHeight grows with every
        // page that arrives and the old end is then no longer the end. The inner wait repeats this
        // for up to 200 ms while events are processed; the outer one keeps trying until no page is
        // left.
        QTRY_VERIFY_WITH_TIMEOUT(QTest::qWaitFor([&] {
            grid->setProperty("contentY", grid->property("contentHeight").toReal());
            return !vm->hasMore(SharedMediaViewModel::MediaTab);
        }, 200), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->media()->rowCount(), 14, 10000);
        QStringList ids;
        for (const SharedMediaItem &item : vm->media()->items())
            ids << item.id;
        // removeDuplicates returns how many entries it took out, so 0 means that no page was added
        // twice. The row count alone would not show one item standing in for another.
        QCOMPARE(int(ids.removeDuplicates()), 0);
        // Back to the top, so the screenshot shows the first pictures and not the end reached by
        // paging.
        grid->setProperty("contentY", 0);
        QTest::qWait(500); // the pictures
        screenshots(u"shared_media"_s);

        tap(u"sharedMediaTab1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"sharedFileRow"_s) && find(u"sharedFileRow"_s)->isVisible(), 10000);
        QCOMPARE(vm->files()->rowCount(), 3);
        QTest::qWait(300); // the swipe
        screenshots(u"shared_media_files"_s);
        tap(u"sharedMediaTab2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"sharedLinkRow"_s) && find(u"sharedLinkRow"_s)->isVisible(), 10000);
        QTest::qWait(300);
        screenshots(u"shared_media_links"_s);

        tap(u"sharedMediaBack"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"sharedMediaScreen"_s), 10000);
        // The settings page is still there after going back, so the media page was opened on top
        // of it and did not replace it.
        QVERIFY(find(u"groupSettingsScreen"_s));
    }
};

ORVEL_TEST(TstPeopleClient)
#include "tst_people_client.moc"
