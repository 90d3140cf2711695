#include "app/root_scope.h"
#include "core/media/media_devices.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/contrast_check.h"
#include "support/media/call_media_helpers.h"
#include "support/tab_walker.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QDate>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <array>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// Stands in for the desktop's file handler: records the files the client hands it to open.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

// A machine with a microphone and a camera, and a speaker that drops what it is given.
struct CallDevices final : MediaDevices
{
    struct Silence final : AudioPlayback
    {
        void play(const QByteArray &) override {}
    };
    std::unique_ptr<AudioCapture> openMicrophone() override { return std::make_unique<ToneSource>(440); }
    std::unique_ptr<AudioPlayback> openSpeaker() override { return std::make_unique<Silence>(); }
    std::unique_ptr<VideoCapture> openCamera(bool) override
    {
        return std::make_unique<PatternCamera>(QSize(320, 180));
    }
};

// A keyboard alone drives every page: Tab reaches each control on screen in turn (the side
// bar's sections too), each stop shows where the focus is in both themes with a ring that
// stands out, Shift+Tab goes back the same way, lists move with the arrow and page keys, and
// a page made for typing takes what is typed at once.
class TstKeyboardWalk : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};
    CallDevices m_callDevices;

    QQuickItem *shownPage(const QString &name)
    {
        QQuickItem *page = m_ui.find(name);
        return page && page->isVisible() ? page : nullptr;
    }
    QQuickWindow *window() { return m_ui.window(); }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window(), Qt::Key(k), modifiers);
    }
    QString focusedName()
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? TabWalker::nameOf(f) : QStringLiteral("(nothing)");
    }
    // Tab until the named item (or an item inside it) holds the focus.
    bool tabTo(const QString &name, int most = 80)
    {
        for (int i = 0; i < most; ++i) {
            if (focusIn(name))
                return true;
            key(Qt::Key_Tab);
            frameDrawn(window());
        }
        return false;
    }

    // Walks the scope in the light and the dark theme; the faults of both, by name.
    QStringList walk(const QString &name, const std::function<QQuickItem *()> &scope)
    {
        QStringList faults;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            m_ui.setTheme(mode);
            if (QTest::currentTestFailed())
                return {name + QStringLiteral(": the theme did not change")};
            QQuickItem *item = scope();
            if (!item)
                return {name + QStringLiteral(": not shown")};
            // What Tab reaches and how lists move once, how the focus shows in both themes.
            const TabWalker::Walk w = TabWalker(window()).walk(
                item, mode == ThemeMode::Light ? TabWalker::Depth::Full : TabWalker::Depth::Rings);
            if (w.stops.isEmpty())
                faults << name + QStringLiteral(": Tab reaches nothing");
            else if (!w.clean())
                faults << name
                              + QString::fromLatin1(mode == ThemeMode::Light ? " (light): " : " (dark): ")
                              + w.report();
        }
        return faults;
    }
    QStringList walk(const QString &page)
    {
        return walk(page, [this, page] { return shownPage(page); });
    }
    QStringList open(const QString &location, const QString &page)
    {
        m_ui.router().go(location);
        if (!QTest::qWaitFor([&] { return shownPage(page) != nullptr; }, 20000))
            return {page + QStringLiteral(": not shown at ") + location};
        m_ui.settled(shownPage(page)); // sheets and lists come to rest
        return walk(page);
    }
    // The item of the popup (sheet, dialog, menu) that holds the shown item of that name.
    QQuickItem *popupHolding(const QString &name)
    {
        QQuickItem *item = shownWithin(window()->contentItem(), name);
        for (QQuickItem *at = item; at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return at;
        return nullptr;
    }
    // Opens a location as signed in, ready for the keys.
    bool startAt(const QString &location, const QString &page)
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
        m_ui.router().go(location);
        if (!QTest::qWaitFor([&] { return shownPage(page) != nullptr; }, 20000))
            return false;
        m_ui.settled(shownPage(page));
        return true;
    }
    // Tab to the named control and press Enter on it, as a keyboard user opens what it opens.
    // "list>row": Tab to the list, then Down to its row.
    bool press(const QString &name)
    {
        const QString list = name.section(u'>', 0, 0);
        const QString row = name.section(u'>', -1);
        if (!tabTo(list))
            return false;
        for (int i = 0; i < 40 && !focusIn(row); ++i) {
            key(Qt::Key_Down);
            frameDrawn(window());
        }
        if (!focusIn(row))
            return false;
        key(Qt::Key_Return);
        return true;
    }
    // The focus is on the named item or inside it.
    bool focusIn(const QString &name)
    {
        for (QQuickItem *at = window()->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return true;
        return false;
    }
    QQuickItem *shown(const QString &name) { return shownWithin(window()->contentItem(), name); }
    void typeChars(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(window(), ch.toLatin1());
    }

    // The window's focus ring stands around the item (it shows a keyboard user's focus there).
    bool ringOn(QQuickItem *item)
    {
        QQuickItem *ring = shown(QStringLiteral("focusRing"));
        return item && ring && item->isVisible() &&
               ring->mapRectToScene(ring->boundingRect())
                   .contains(item->mapRectToScene(item->boundingRect()).center());
    }
    // The keyboard is on the named item (or inside it), and its ring shows there.
    bool focusShownOn(const QString &name)
    {
        QQuickItem *f = window()->activeFocusItem();
        for (QQuickItem *at = f; at; at = at->parentItem())
            if (at->objectName() == name)
                return ringOn(f) || f->property("cursorVisible").toBool();
        return false;
    }
    // The keyboard is on a control of the page or sheet that shows where it is: not left on the
    // window's own items (where the next Tab starts at the window's buttons) nor on a hidden one.
    bool focusShownIn(QQuickItem *scope)
    {
        QQuickItem *f = window()->activeFocusItem();
        return scope && f && scope->isAncestorOf(f) && f->activeFocusOnTab() &&
               (ringOn(f) || f->property("cursorVisible").toBool());
    }
    // A file put on the stand-in's file host, as another person's upload: its record.
    Json uploaded(const QString &name, const QByteArray &bytes, const QByteArray &type)
    {
        QNetworkAccessManager net;
        auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, type);
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
        file.setBody(bytes);
        parts->append(file);
        QNetworkReply *reply = net.post(
            QNetworkRequest(m_standIn.baseUrl().resolved(QUrl(QStringLiteral("/messenger/files")))),
            parts);
        parts->setParent(reply);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return Json::parse(reply->readAll().toStdString(), nullptr, false);
    }
    // The demo chat with a picture and a document from the other person.
    void seedReceivedFiles()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const Json pic = uploaded(QStringLiteral("walk.png"), png, "image/png");
        const Json doc = uploaded(QStringLiteral("walk-notes.txt"), "Walk notes\n", "text/plain");
        QVERIFY(pic.contains("fileUrl") && doc.contains("fileUrl"));
        const auto fileMessage = [](const char *id, const Json &file, const char *type, int minute) {
            return Json{{"id", id}, {"conversationId", "c-demo"}, {"senderId", "u-other"},
                        {"senderName", "Olga Other"}, {"content", ""},
                        {"sentAt", toStd(QDateTime::currentDateTimeUtc().addSecs(-600 + 60 * minute)
                                             .toString(Qt::ISODateWithMs))},
                        {"fileUrl", file["fileUrl"]}, {"fileName", file["fileName"]},
                        {"fileSize", file["fileSize"]}, {"fileType", type}};
        };
        control(m_standIn, 0, QStringLiteral("/messenger/conversations"),
                Json{{"conversations",
                      Json::array({Json{{"id", "c-demo"}, {"type", "DIRECT"},
                                        {"participantIds", Json::array({"u-demo", "u-other"})},
                                        {"otherUserId", "u-other"},
                                        {"otherUserName", "Olga Other"}}})},
                     {"messages", Json{{"c-demo", Json::array({fileMessage("walk-pic", pic, "image", 1),
                                                               fileMessage("walk-doc", doc, "document", 2)})}}}});
    }

    // What the pages need to show their rows: events today, notes, a long wallet history.
    void seed()
    {
        const QDateTime today(QDate::currentDate(), QTime(10, 0));
        for (int i = 0; i < 3; ++i) {
            const auto r = m_standIn.call(
                0, "POST", QStringLiteral("/calendar"),
                Json{{"id", "walk-event-" + std::to_string(i)},
                     {"title", "Walk event " + std::to_string(i)},
                     {"type", "EVENT"},
                     {"startAt", toStd(today.addSecs(3600 * i).toUTC().toString(Qt::ISODate))},
                     {"endAt", toStd(today.addSecs(3600 * i + 1800).toUTC().toString(Qt::ISODate))}});
            QVERIFY2(r.status == 201 || r.status == 200, "calendar seed");
        }
        for (int i = 0; i < 3; ++i)
            control(m_standIn, 0, QStringLiteral("/notes"),
                    Json{{"id", "walk-note-" + std::to_string(i)},
                         {"title", "Walk note " + std::to_string(i)},
                         {"content", "Body"},
                         {"source", "MANUAL"},
                         {"createdAt", "2025-10-01T00:00:00.000Z"},
                         {"updatedAt", "2025-10-0" + std::to_string(i + 1) + "T00:00:00.000Z"}});
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"}, {"transactionCount", 60}, {"recentCount", 20}});
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        // Qt refuses to take a focused item out of the Tab order and says so: the focus then
        // sits on something the walk no longer reaches.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot set activeFocusOnTab")));
        m_standIn.reset(0);
        seed();
    }
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The sign-in page, before any session.
    void signIn()
    {
        m_ui.startSignedOut();
        const QStringList faults = walk(QStringLiteral("loginScreen"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The sign-in page's texts read against their backdrop in both themes (4.5:1, large text
    // 3:1); the light theme's subtitle was about 1.3:1.
    void signInContrast()
    {
        m_ui.startSignedOut();
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            m_ui.setTheme(mode);
            QQuickItem *page = shownPage(QStringLiteral("loginScreen"));
            QVERIFY(page);
            const QStringList low = ContrastCheck::lowTexts(window(), page);
            QVERIFY2(low.isEmpty(), qPrintable(low.join(u'\n')));
        }
    }

    // The permissions page of a first sign-in.
    void onboarding()
    {
        SignIn how;
        how.onboardingSeen = false;
        how.firstLocation = QStringLiteral("/onboarding");
        m_ui.startSignedIn(how);
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("onboardingScreen")), 20000);
        m_ui.settled(shownPage(QStringLiteral("onboardingScreen")));
        const QStringList faults = walk(QStringLiteral("onboardingScreen"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The side bar: one Tab stop, the arrows along it, Enter on a section opens it (Notes, Mail,
    // Contacts and Profile have no shortcut).
    bool railTo(const QString &route)
    {
        if (!tabTo(QStringLiteral("activityList")))
            return false;
        key(Qt::Key_Home);
        const QString entry = QStringLiteral("activity:") + route + QStringLiteral("/activityTap");
        for (int i = 0; i < 12 && !focusedName().contains(entry); ++i)
            key(Qt::Key_Down);
        return focusedName().contains(entry);
    }

    // The shell itself: the window buttons and the side bar (a group the arrows walk) are
    // reached, each showing its focus, and every section opens from the bar by keyboard.
    void sideBar()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("desktopShell")), 20000);
        m_ui.settled(shownPage(QStringLiteral("desktopShell")));
        const QStringList faults = walk(QStringLiteral("desktopShell"), [this] {
            // The bar and the title bar; the page beside them is walked on its own.
            return shownPage(QStringLiteral("titleBar")) ? shownPage(QStringLiteral("desktopShell"))
                                                         : nullptr;
        });
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        const std::pair<const char *, const char *> sections[] = {
            {"/dashboard/call-history", "callHistoryScreen"},
            {"/dashboard/assistant", "assistantScreen"},
            {"/dashboard/calendar", "calendarScreen"},
            {"/dashboard/billing/wallet", "walletScreen"},
            {"/dashboard/notes", "notesScreen"},
            {"/mail", "mailInboxScreen"},
            {"/dashboard/contacts", "contactsScreen"},
            {"/dashboard/profile", "profileScreen"},
            {"/dashboard/settings/ai-toggles", "aiTogglesScreen"},
            {"/dashboard/settings", "page:SettingsScreen"},
            {"/dashboard/messenger", "conversationsScreen"},
        };
        for (const auto &[route, page] : sections) {
            QVERIFY2(railTo(QString::fromLatin1(route)),
                     qPrintable(QString::fromLatin1(route) + QStringLiteral(": focus at ") + focusedName()));
            key(Qt::Key_Return);
            QTRY_VERIFY2_WITH_TIMEOUT(shownPage(QString::fromLatin1(page)), route, 15000);
            QCOMPARE(m_ui.router().location(), QString::fromLatin1(route));
        }
        // The bar is one stop, at the section shown: Tab from it leaves the bar.
        QVERIFY(tabTo(QStringLiteral("activityList")));
        QVERIFY2(focusedName().contains(u"activity:/dashboard/messenger"), qPrintable(focusedName()));
        key(Qt::Key_Tab);
        QVERIFY2(!focusedName().contains(u"activity:"), qPrintable(focusedName()));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Each section and the pages pushed over them, a few to a client.
    void signedInPages_data()
    {
        QTest::addColumn<QStringList>("pages"); // "location page" each
        const std::pair<const char *, const char *> pages[] = {
            {"/dashboard/messenger", "conversationsScreen"},
            {"/dashboard/messenger/c-demo", "chatRoomScreen"},
            {"/dashboard/messenger/search", "userSearchScreen"},
            {"/dashboard/messenger/contacts", "contactRequestsScreen"},
            {"/dashboard/messenger/create-group", "createGroupScreen"},
            {"/dashboard/messenger/channels", "channelDirectoryScreen"},
            {"/dashboard/messenger/g-demo/settings", "groupSettingsScreen"},
            {"/dashboard/user/u-other", "userProfileScreen"},
            {"/dashboard/calendar", "calendarScreen"},
            {"/dashboard/billing/wallet", "walletScreen"},
            {"/dashboard/billing/transactions", "transactionsScreen"},
            {"/dashboard/billing/pricebook", "pricebookScreen"},
            {"/dashboard/settings/ai-toggles", "aiTogglesScreen"},
            {"/dashboard/call-history", "callHistoryScreen"},
            {"/dashboard/assistant", "assistantScreen"},
            {"/dashboard/contacts", "contactsScreen"},
            {"/mail", "mailInboxScreen"},
            {"/mail/compose", "mailComposeScreen"},
            {"/mail/app-passwords", "mailAppPasswordsScreen"},
            {"/mail-setup", "mailAddressSetupScreen"},
            {"/dashboard/settings", "page:SettingsScreen"},
            {"/dashboard/settings/wallpaper", "page:WallpaperPickerScreen"},
            {"/dashboard/settings/devices", "page:TrustedDevicesScreen"},
            {"/dashboard/sessions", "sessionsScreen"},
            {"/dashboard/notes", "notesScreen"},
            {"/dashboard/profile", "profileScreen"},
            {"/dashboard/profile/edit", "editProfileScreen"},
            {"/dashboard/profile/sections", "profileSectionsScreen"},
            {"/dashboard/profile/ai-twin", "aiTwinScreen"},
            {"/dashboard/organization", "organizationListScreen"},
            {"/dashboard/kyc", "kycScreen"},
            {"/agent-shell", "agentShellScreen"},
        };
        // Two to a client: a row stays far inside its time limit on a loaded machine.
        const int perClient = 2;
        for (int from = 0; from < int(std::size(pages)); from += perClient) {
            QStringList group;
            for (int i = from; i < std::min<int>(from + perClient, int(std::size(pages))); ++i)
                group << QString::fromLatin1(pages[i].first) + u' ' +
                             QString::fromLatin1(pages[i].second);
            QTest::newRow(pages[from].first) << group;
        }
    }
    void signedInPages()
    {
        QFETCH(QStringList, pages);
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
        QStringList faults;
        for (const QString &entry : pages)
            faults << open(entry.section(u' ', 0, 0), entry.section(u' ', 1));
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Pages pushed from a section by the keyboard: editors and lists behind an entry.
    void pushedPages_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("page");
        const std::array<std::array<const char *, 4>, 6> pages{{
            {"/dashboard/messenger", "conversationsScreen",
             "conversationList>dismiss_c-demo", "chatRoomScreen"},
            {"/dashboard/notes", "notesScreen", "fab_add", "noteEditScreen"},
            {"/dashboard/notes", "notesScreen", "noteCard_walk-note-0", "noteEditScreen"},
            {"/dashboard/calendar", "calendarScreen", "newEventButton", "eventEditScreen"},
            {"/dashboard/calendar", "calendarScreen", "eventCard_walk-event-1", "eventEditScreen"},
            {"/dashboard/call-history", "callHistoryScreen", "meetingSummariesEntry",
             "meetingSummariesScreen"},
        }};
        for (const auto &[location, from, opener, page] : pages)
            QTest::newRow(opener) << QString::fromLatin1(location) << QString::fromLatin1(from)
                                  << QString::fromLatin1(opener) << QString::fromLatin1(page);
    }
    void pushedPages()
    {
        QFETCH(QString, location);
        QFETCH(QString, from);
        QFETCH(QString, opener);
        QFETCH(QString, page);
        QVERIFY2(startAt(location, from), qPrintable(location));
        QVERIFY2(press(opener), qPrintable(opener + QStringLiteral(": focus at ") + focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(page), 20000);
        // A new meeting asks for its room's password first; the walk is of the editor.
        auto *editor = shownPage(page)->property("viewModel").value<QObject *>();
        if (editor && editor->property("isNew").toBool() && editor->property("isCall").toBool()) {
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("roomPasswordField")) &&
                                         popupReady(window(), shown(QStringLiteral("roomPasswordField"))),
                                     20000);
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("roomPasswordField")) && focusPlaced(window()),
                                     20000);
        }
        m_ui.settled(shownPage(page));
        const QStringList faults = walk(page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Escape closes it and the keyboard is back on what opened it, shown (after the chat
        // it was left nowhere; after the others the next Tab started at the title bar).
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPage(page) && shownPage(from), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(opener.section(u'>', -1)), qPrintable(focusedName()),
                                  10000);
    }

    // Sheets and dialogs, opened by the keyboard and walked inside.
    void popups_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("inside");
        const std::array<std::array<const char *, 4>, 10> popups{{
            {"/dashboard/settings", "page:SettingsScreen", "row:language", "languageList"},
            {"/dashboard/settings", "page:SettingsScreen", "row:theme", "theme:light"},
            {"/dashboard/settings", "page:SettingsScreen", "row:password", "currentPassword"},
            {"/dashboard/sessions", "sessionsScreen", "endSessionButton", "sheetAction"},
            {"/dashboard/sessions", "sessionsScreen", "endAllButton", "sheetAction"},
            {"/dashboard/calendar", "calendarScreen", "deleteEvent", "confirmDelete"},
            {"/dashboard/messenger", "conversationsScreen", "messenger_new_chat_fab",
             "newChatEntry"},
            {"/dashboard/organization", "organizationListScreen", "createOrganizationAction",
             "orgNameField"},
            {"/mail", "mailInboxScreen", "newFolderChip", "newFolderSave"},
            {"/dashboard/messenger/c-demo", "chatRoomScreen", "attachButton", "attach_file"},
        }};
        for (const auto &[location, page, opener, inside] : popups)
            QTest::newRow(opener) << QString::fromLatin1(location) << QString::fromLatin1(page)
                                  << QString::fromLatin1(opener) << QString::fromLatin1(inside);
    }
    void popups()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, inside);
        QVERIFY2(startAt(location, page), qPrintable(location));
        QVERIFY2(press(opener), qPrintable(opener + QStringLiteral(": focus at ") + focusedName()));
        // The sheet has risen, holds the keyboard and has what it loads.
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(inside) && popupReady(window(), shown(inside)), 20000);
        m_ui.settled(popupHolding(inside));
        const QStringList faults = walk(inside, [this, inside] { return popupHolding(inside); });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // A side bar section's name shows while the pointer rests on it or the keyboard is on it,
    // and goes when either leaves (it stayed once the keyboard had moved on).
    void sideBarNameLeaves()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("desktopShell")), 20000);
        m_ui.settled(shownPage(QStringLiteral("desktopShell")));
        // A tooltip: a popup whose text is the name.
        const auto nameShown = [this](const QString &name) {
            const std::function<bool(QQuickItem *)> find = [&](QQuickItem *item) {
                if (!item->isVisible() || item->opacity() < 0.05)
                    return false;
                if (item->inherits("QQuickText") && item->property("text").toString() == name &&
                    item->parentItem() && item->parentItem()->inherits("QQuickPopupItem"))
                    return true;
                const QList<QQuickItem *> children = item->childItems();
                return std::any_of(children.cbegin(), children.cend(), find);
            };
            return find(window()->contentItem());
        };
        QQuickItem *calls = shown(QStringLiteral("activity:/dashboard/call-history"));
        QVERIFY(calls);
        QTest::mouseMove(window(), calls->mapToScene(calls->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(nameShown(QStringLiteral("Calls")), 5000);
        // The keyboard moves on, then the pointer leaves.
        key(Qt::Key_4, Qt::ControlModifier);
        QTRY_COMPARE(m_ui.router().location(), QStringLiteral("/dashboard/calendar"));
        QTest::mouseMove(window(), QPoint(window()->width() / 2, window()->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(!nameShown(QStringLiteral("Calls")), 5000);
        // The keyboard on a section names it; leaving the bar takes the name away.
        QVERIFY(railTo(QStringLiteral("/dashboard/notes")));
        QTRY_VERIFY_WITH_TIMEOUT(nameShown(QStringLiteral("Notes")), 5000);
        // The name follows the keyboard along the bar (it stayed over the entry it came from).
        key(Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(nameShown(QStringLiteral("Mail")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!nameShown(QStringLiteral("Notes")), 5000);
        key(Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(!nameShown(QStringLiteral("Mail")), 5000);
    }

    // Up and Down in the language sheet move a focus that shows: from the language in use to
    // the next row and back, with the ring around it (they moved an unseen current row).
    void languageSheetArrows()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/settings"), QStringLiteral("page:SettingsScreen")));
        QVERIFY2(press(QStringLiteral("row:language")), qPrintable(focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("languageList")) &&
                                     popupReady(window(), shown(QStringLiteral("languageList"))),
                                 20000);
        QTRY_VERIFY2(focusedName().contains(u"language:en"), qPrintable(focusedName()));
        key(Qt::Key_Down);
        QTRY_VERIFY2(focusedName().contains(u"language:zh"), qPrintable(focusedName()));
        QQuickItem *ring = shown(QStringLiteral("focusRing"));
        QQuickItem *row = window()->activeFocusItem();
        QVERIFY(ring && row);
        QVERIFY(ring->mapRectToScene(ring->boundingRect())
                    .contains(row->mapRectToScene(row->boundingRect()).center()));
        key(Qt::Key_Up);
        QTRY_VERIFY2(focusedName().contains(u"language:en"), qPrintable(focusedName()));
    }

    // Once a long list has scrolled, Tab and Shift+Tab go to the row just below and just above
    // on screen, and the arrows too (they followed the order the list made its rows in: after
    // End, Tab went up a row).
    void listOrderAfterScrolling()
    {
        QVERIFY(startAt(QStringLiteral("/mail"), QStringLiteral("mailInboxScreen")));
        QVERIFY2(tabTo(QStringLiteral("mailList")), qPrintable(focusedName()));
        key(Qt::Key_End);
        QQuickItem *list = shown(QStringLiteral("mailList"));
        QVERIFY(list);
        m_ui.settled(list); // the next page of messages comes in
        auto *content = list->property("contentItem").value<QQuickItem *>();
        // Where the focused row lies in the list, whatever the view's scroll.
        const auto rowAt = [&] {
            QQuickItem *f = window()->activeFocusItem();
            return f && list->isAncestorOf(f) ? f->mapToItem(content, QPointF(0, 0)).y() : -1.0;
        };
        const std::pair<Qt::Key, bool> steps[] = {{Qt::Key_Tab, true},
                                                  {Qt::Key_Backtab, false},
                                                  {Qt::Key_Up, false},
                                                  {Qt::Key_Down, true}};
        for (const auto &[k, down] : steps) {
            const qreal before = rowAt();
            const qreal height = window()->activeFocusItem()->height();
            QVERIFY2(before >= 0, qPrintable(focusedName()));
            key(k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            m_ui.settled(list);
            const qreal after = rowAt();
            const qreal step = down ? after - before : before - after;
            QVERIFY2(step > 0 && step < height * 1.5,
                     qPrintable(QStringLiteral("key %1: from %2 to %3 (%4)")
                                    .arg(k).arg(before).arg(after).arg(focusedName())));
        }
    }

    // A page or sheet made for typing takes the first key: the field is focused however the
    // page was reached (a click, the side bar by keyboard, a section shortcut), and what is
    // typed lands in it.
    void typingLandsInTheField_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");
        const std::array<std::array<const char *, 4>, 8> cases{{
            {"/dashboard/notes", "notesScreen", "press:fab_add", "noteTitleField"},
            {"/dashboard/messenger", "conversationsScreen", "ctrl+3", "assistantChatField"},
            {"/dashboard/messenger", "conversationsScreen", "rail:/dashboard/assistant",
             "assistantChatField"},
            {"/dashboard/organization", "organizationListScreen", "press:createOrganizationAction",
             "orgNameField"},
            {"/mail", "mailInboxScreen", "press:composeButton", "toField"},
            {"/dashboard/messenger", "conversationsScreen", "go:/dashboard/messenger/search",
             "userSearchField"},
            {"/dashboard/messenger", "conversationsScreen", "go:/dashboard/messenger/channels",
             "channelSearchField"},
            {"/dashboard/messenger", "conversationsScreen", "go:/mail-setup", "addressField"},
        }};
        for (const auto &[location, page, how, field] : cases)
            QTest::newRow(how) << QString::fromLatin1(location) << QString::fromLatin1(page)
                               << QString::fromLatin1(how) << QString::fromLatin1(field);
    }
    void typingLandsInTheField()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, how);
        QFETCH(QString, field);
        QVERIFY2(startAt(location, page), qPrintable(location));
        if (how.startsWith(u"press:")) {
            QVERIFY2(press(how.mid(6)), qPrintable(how + QStringLiteral(": focus at ") + focusedName()));
        } else if (how.startsWith(u"rail:")) {
            QVERIFY2(railTo(how.mid(5)), qPrintable(how + QStringLiteral(": focus at ") + focusedName()));
            key(Qt::Key_Return);
        } else if (how.startsWith(u"go:")) {
            m_ui.router().go(how.mid(3));
        } else {
            key(Qt::Key_3, Qt::ControlModifier);
        }
        QQuickItem *target = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((target = shown(field)), qPrintable(field), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(target->hasActiveFocus(), qPrintable(focusedName()), 5000);
        typeChars(QStringLiteral("typed"));
        QTRY_COMPARE(target->property("text").toString(), QStringLiteral("typed"));
    }

    // Enter in a form's one-line field presses its default button at the first press, once
    // that is enabled: the mail address once it shows as free (it took a second Enter), the
    // organisation's name (Enter did nothing).
    void enterSubmits()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
        m_ui.router().go(QStringLiteral("/mail-setup"));
        QQuickItem *address = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((address = shown(QStringLiteral("addressField"))), 15000);
        QTRY_VERIFY(address->hasActiveFocus());
        typeChars(QStringLiteral("walker"));
        QQuickItem *create = shown(QStringLiteral("createAddressButton"));
        QVERIFY(create);
        QTRY_VERIFY_WITH_TIMEOUT(create->isEnabled(), 10000);
        key(Qt::Key_Return);
        // The new mailbox opens.
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), QStringLiteral("/mail"), 10000);

        m_ui.router().go(QStringLiteral("/dashboard/organization"));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("organizationListScreen")), 20000);
        m_ui.settled(shownPage(QStringLiteral("organizationListScreen")));
        QVERIFY(press(QStringLiteral("createOrganizationAction")));
        QQuickItem *name = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((name = shown(QStringLiteral("orgNameField"))), 10000);
        QTRY_VERIFY(name->hasActiveFocus());
        typeChars(QStringLiteral("Walkers"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("orgNameField")), 10000);
        const auto created = [this] {
            for (const Json &r : recorded(m_standIn, 0, QStringLiteral("/tenant")))
                if (r.value("method", "") == "POST")
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(created(), 10000);
    }

    // Enter on a received picture or document does what a click does: the picture opens in the
    // gallery and Escape brings the keyboard back to it; the document is fetched and handed to
    // the desktop. The menu key still opens the message's actions. (Enter opened the actions,
    // which have no "Open".)
    void openReceivedByEnter_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("picture") << QStringLiteral("message_walk-pic");
        QTest::newRow("document") << QStringLiteral("message_walk-doc");
    }
    void openReceivedByEnter()
    {
        QFETCH(QString, message);
        seedReceivedFiles();
        OpenedFiles files;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
        const auto unset =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QVERIFY(startAt(QStringLiteral("/dashboard/messenger/c-demo"),
                        QStringLiteral("chatRoomScreen")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(message), 20000);
        QVERIFY2(tabTo(message), qPrintable(focusedName()));
        QTRY_VERIFY2(focusShownOn(message), qPrintable(focusedName()));
        key(Qt::Key_Return);
        if (message.endsWith(u"pic")) {
            QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("fullScreenImageGallery")), 15000);
            QVERIFY(m_ui.settled(shownPage(QStringLiteral("fullScreenImageGallery"))));
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("fullScreenImageGallery")), 15000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(files.opened.size(), 1, 15000);
            QFile got(files.opened.first());
            QVERIFY(got.open(QIODevice::ReadOnly));
            QCOMPARE(got.readAll(), QByteArray("Walk notes\n"));
        }
        QTRY_VERIFY2(focusShownOn(message), qPrintable(focusedName()));
        key(Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("actionForward")) &&
                                     popupReady(window(), shown(QStringLiteral("actionForward"))),
                                 15000);
        key(Qt::Key_Escape);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(message), qPrintable(focusedName()), 10000);
    }

    // An editor of an existing item takes what is typed at once, after what its first field
    // holds (the note, the event and the profile opened with nothing focused: typing was lost).
    void existingEditorsTakeTyping_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("field");
        const std::array<std::array<const char *, 5>, 3> rows{{
            {"/dashboard/notes", "notesScreen", "noteCard_walk-note-0", "noteEditScreen",
             "noteTitleField"},
            {"/dashboard/calendar", "calendarScreen", "eventCard_walk-event-1", "eventEditScreen",
             "titleField"},
            {"/dashboard/profile", "profileScreen", "entryEdit", "editProfileScreen",
             "firstNameField"},
        }};
        for (const auto &[location, page, opener, editor, field] : rows)
            QTest::newRow(editor) << QString::fromLatin1(location) << QString::fromLatin1(page)
                                  << QString::fromLatin1(opener) << QString::fromLatin1(editor)
                                  << QString::fromLatin1(field);
    }
    void existingEditorsTakeTyping()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, editor);
        QFETCH(QString, field);
        QVERIFY2(startAt(location, page), qPrintable(location));
        QVERIFY2(press(opener), qPrintable(opener + QStringLiteral(": focus at ") + focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(editor), 20000);
        QQuickItem *target = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((target = shown(field)) && target->hasActiveFocus() &&
                                     !target->property("text").toString().isEmpty(),
                                 10000);
        const QString before = target->property("text").toString();
        typeChars(QStringLiteral("zz"));
        QTRY_COMPARE(target->property("text").toString(), before + QStringLiteral("zz"));
    }

    // Menu sheets open on their first entry (the theme sheet on the theme in use) with the ring
    // shown, move with Down, Home and End, and Escape gives the keyboard back to what opened
    // them (they moved with Tab alone, and showed no ring until the first Tab).
    void menuSheetsMoveWithArrows_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("next");
        const std::array<std::array<const char *, 5>, 5> rows{{
            {"/dashboard/messenger/c-demo", "chatRoomScreen", "message_dm1", "reaction_👍",
             "actionReply"},
            {"/dashboard/messenger/c-demo", "chatRoomScreen", "attachButton", "attach_media",
             "attach_camera"},
            {"/dashboard/profile", "profileScreen", "profileAvatar", "avatarCamera",
             "avatarGallery"},
            {"/dashboard/settings", "page:SettingsScreen", "row:theme", "theme:dark",
             "theme:system"},
            {"/dashboard/messenger", "conversationsScreen", "messenger_new_chat_fab",
             "newChatEntry", "newGroupEntry"},
        }};
        for (const auto &[location, page, opener, first, next] : rows)
            QTest::newRow(opener) << QString::fromLatin1(location) << QString::fromLatin1(page)
                                  << QString::fromLatin1(opener) << QString::fromUtf8(first)
                                  << QString::fromLatin1(next);
    }
    void menuSheetsMoveWithArrows()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, first);
        QFETCH(QString, next);
        QVERIFY2(startAt(location, page), qPrintable(location));
        m_ui.setTheme(ThemeMode::Dark);
        QVERIFY2(tabTo(opener), qPrintable(opener + QStringLiteral(": focus at ") + focusedName()));
        // A message's actions open with the menu key, as with a right click.
        key(opener.startsWith(u"message_") ? Qt::Key_Menu : Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(first) && popupReady(window(), shown(first)), 15000);
        QTRY_VERIFY2(focusShownOn(first), qPrintable(focusedName()));
        key(Qt::Key_Down);
        QTRY_VERIFY2(focusShownOn(next), qPrintable(focusedName()));
        // End and Home: the sheet's last and first stops.
        QQuickItem *popup = popupHolding(first);
        QList<QQuickItem *> stops;
        for (QQuickItem *at = popup->nextItemInFocusChain(true);
             at && popup->isAncestorOf(at) && !stops.contains(at); at = at->nextItemInFocusChain(true))
            stops << at;
        QVERIFY(stops.size() >= 2);
        key(Qt::Key_End);
        QTRY_VERIFY2(window()->activeFocusItem() == stops.last() && ringOn(stops.last()),
                     qPrintable(focusedName()));
        key(Qt::Key_Home);
        QTRY_VERIFY2(window()->activeFocusItem() == stops.first() && ringOn(stops.first()),
                     qPrintable(focusedName()));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popupHolding(first), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(opener), qPrintable(focusedName()), 10000);
        // Opened again, it starts over on its first entry, shown (it came back on the entry it
        // closed on, without the ring).
        key(opener.startsWith(u"message_") ? Qt::Key_Menu : Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(first) && popupReady(window(), shown(first)), 15000);
        QTRY_VERIFY2(focusShownOn(first), qPrintable(focusedName()));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popupHolding(first), 10000);
    }

    // The event's invitee sheet lists the contacts as soon as they have loaded, without a letter
    // typed (it said "No contacts"); the one chosen joins the event and is no longer offered,
    // and the keyboard is back on Add with its ring.
    void inviteesListedWithoutTyping()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen")));
        QVERIFY(press(QStringLiteral("eventCard_walk-event-1")));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("eventEditScreen")), 20000);
        QVERIFY2(press(QStringLiteral("addParticipant")), qPrintable(focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(popupReady(window(), shown(QStringLiteral("contactSearch"))),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("candidate_u-other")) &&
                                     shown(QStringLiteral("candidate_u2")),
                                 15000);
        QVERIFY(shown(QStringLiteral("contactSearch"))->property("text").toString().isEmpty());
        // Down from the search goes to the contacts; Enter picks.
        key(Qt::Key_Down);
        QTRY_VERIFY(window()->activeFocusItem()->objectName().startsWith(u"candidate_"));
        const QString chosen = window()->activeFocusItem()->objectName();
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("contactSearch")), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("addParticipant")),
                                  qPrintable(focusedName()), 10000);
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(popupReady(window(), shown(QStringLiteral("contactSearch"))),
                                 15000);
        QTRY_VERIFY(!shown(chosen));
        QVERIFY(shown(chosen == u"candidate_u2" ? QStringLiteral("candidate_u-other")
                                                : QStringLiteral("candidate_u2")));
    }

    // The time picker takes a time typed: "09", Tab, "30" and Enter give 09:30, and the
    // keyboard is back on the time (the minutes turned "30" into "03"; Enter did nothing).
    void timeTypedAndEntered()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen")));
        QVERIFY(press(QStringLiteral("eventCard_walk-event-1")));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("eventEditScreen")), 20000);
        QVERIFY2(press(QStringLiteral("startTimeButton")), qPrintable(focusedName()));
        QQuickItem *hours = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hours = shown(QStringLiteral("timeHoursField"))) &&
                                     popupReady(window(), hours) && hours->hasActiveFocus(),
                                 15000);
        typeChars(QStringLiteral("09"));
        key(Qt::Key_Tab);
        QTRY_VERIFY(shown(QStringLiteral("timeMinutesField"))->hasActiveFocus());
        typeChars(QStringLiteral("30"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("timeHoursField")), 10000);
        QTRY_COMPARE(shown(QStringLiteral("startTimeButton"))->property("text").toString(),
                     QStringLiteral("09:30"));
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("startTimeButton")),
                                  qPrintable(focusedName()), 10000);
    }

    // A new event whose time was changed but that has no title can be left by Escape: the
    // question to stay or leave without saving comes up (it stayed with "Enter name" until a
    // title nobody wanted was typed, and saved that); leaving stores nothing, and the keyboard
    // is back on "+".
    void untitledEventLeftByEscape()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen")));
        const auto posts = [this] {
            int n = 0;
            for (const Json &r : recorded(m_standIn, 0, QStringLiteral("/calendar")))
                n += r.value("method", "") == "POST";
            return n;
        };
        const int before = posts();
        QVERIFY2(press(QStringLiteral("newEventButton")), qPrintable(focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("eventEditScreen")), 20000);
        // A new meeting asks for its room's password first.
        auto *editor = shownPage(QStringLiteral("eventEditScreen"))->property("viewModel").value<QObject *>();
        if (editor && editor->property("isCall").toBool()) {
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("roomPasswordField")) &&
                                         popupReady(window(), shown(QStringLiteral("roomPasswordField"))),
                                     20000);
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("roomPasswordField")) && focusPlaced(window()),
                                     20000);
        }
        QVERIFY2(press(QStringLiteral("startTimeButton")), qPrintable(focusedName()));
        QQuickItem *hours = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hours = shown(QStringLiteral("timeHoursField"))) &&
                                     popupReady(window(), hours) && hours->hasActiveFocus(),
                                 15000);
        typeChars(QStringLiteral("07"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("timeHoursField")) && focusPlaced(window()),
                                 10000);
        key(Qt::Key_Escape);
        QQuickItem *stay = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((stay = shown(QStringLiteral("stayInEditor"))) &&
                                     questionReady(window(), stay),
                                 10000);
        QVERIFY2(focusShownOn(QStringLiteral("stayInEditor")), qPrintable(focusedName()));
        key(Qt::Key_Tab);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("leaveWithoutSaving")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("eventEditScreen")) &&
                                     shownPage(QStringLiteral("calendarScreen")),
                                 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("newEventButton")),
                                  qPrintable(focusedName()), 10000);
        QVERIFY(m_ui.settled(shownPage(QStringLiteral("calendarScreen"))));
        QCOMPARE(posts(), before);
    }

    // What is typed at once after Enter opens a sheet or dialog lands whole in its first field,
    // while it is still sliding in ("demo-pass" arrived as "ss", a new organisation's
    // "abcdefghij" as "ij").
    void typedWhileASheetOpens_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("field");
        const std::array<std::array<const char *, 4>, 3> rows{{
            {"/dashboard/settings", "page:SettingsScreen", "row:password", "currentPassword"},
            {"/dashboard/organization", "organizationListScreen", "createOrganizationAction",
             "orgNameField"},
            {"/dashboard/call-history", "callHistoryScreen", "createMeetingEntry",
             "roomPasswordField"},
        }};
        for (const auto &[location, page, opener, field] : rows)
            QTest::newRow(opener) << QString::fromLatin1(location) << QString::fromLatin1(page)
                                  << QString::fromLatin1(opener) << QString::fromLatin1(field);
    }
    void typedWhileASheetOpens()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, field);
        QVERIFY2(startAt(location, page), qPrintable(location));
        QVERIFY2(press(opener), qPrintable(opener + QStringLiteral(": focus at ") + focusedName()));
        typeChars(QStringLiteral("abcdefghij"));
        QQuickItem *target = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((target = shown(field)) && popupReady(window(), target), 15000);
        QTRY_COMPARE(target->property("text").toString(), QStringLiteral("abcdefghij"));
        QVERIFY(target->hasActiveFocus());
    }

    // The keyboard comes back to what opened a page or turned busy, shown: after the mailbox is
    // made (the set-up page is replaced: the next Tab went to the window's buttons), after the
    // verification page ("Start verification" is rebuilt as its status reloads: the keyboard
    // was on the back arrow) and after a purchase (the buy button turned busy: the keyboard was
    // on "All operations").
    void keyboardBackAfterwards_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("mail set-up") << "mail";
        QTest::newRow("verification page") << "kyc";
        QTest::newRow("purchase") << "purchase";
    }
    void keyboardBackAfterwards()
    {
        QFETCH(QString, how);
        if (how == u"mail") {
            m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
            m_ui.router().go(QStringLiteral("/mail-setup"));
            QQuickItem *address = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((address = shown(QStringLiteral("addressField"))) &&
                                         address->hasActiveFocus(),
                                     15000);
            typeChars(QStringLiteral("walker"));
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("createAddressButton"))->isEnabled(), 10000);
            QVERIFY(tabTo(QStringLiteral("createAddressButton")));
            key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("mailInboxScreen")), 15000);
            QVERIFY(m_ui.settled(shownPage(QStringLiteral("mailInboxScreen"))));
            QTRY_VERIFY2_WITH_TIMEOUT(focusShownIn(shownPage(QStringLiteral("mailInboxScreen"))),
                                      qPrintable(focusedName()), 10000);
        } else if (how == u"kyc") {
            QVERIFY(startAt(QStringLiteral("/dashboard/kyc"), QStringLiteral("kycScreen")));
            // The status reloads slowly once the page is back: its action is out of sight a
            // while.
            control(m_standIn, 0, QStringLiteral("/delay"),
                    Json{{"ms", 1500}, {"count", 1}, {"path", "/kyc/status"}});
            QVERIFY2(press(QStringLiteral("kycAction")), qPrintable(focusedName()));
            QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("kycWebViewScreen")), 15000);
            QVERIFY(m_ui.settled(shownPage(QStringLiteral("kycWebViewScreen"))));
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("kycWebViewScreen")) &&
                                         shown(QStringLiteral("kycAction")),
                                     15000);
            QVERIFY(m_ui.settled(shownPage(QStringLiteral("kycScreen"))));
            QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("kycAction")),
                                      qPrintable(focusedName()), 10000);
        } else {
            QVERIFY(startAt(QStringLiteral("/dashboard/billing/wallet"), QStringLiteral("walletScreen")));
            // The purchase takes a moment, for the button to show it is busy.
            for (const char *id : {"starter", "pro"})
                control(m_standIn, 0, QStringLiteral("/delay"),
                        Json{{"ms", 800}, {"count", 1},
                             {"path", std::string("/billing/purchase/") + id}});
            QVERIFY2(tabTo(QStringLiteral("buyButton")), qPrintable(focusedName()));
            QQuickItem *buy = window()->activeFocusItem();
            key(Qt::Key_Return);
            QQuickItem *cancel = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((cancel = shown(QStringLiteral("purchaseCancel"))) &&
                                         questionReady(window(), cancel),
                                     15000);
            QVERIFY(tabTo(QStringLiteral("purchaseConfirm"), 4));
            key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(buy->property("isLoading").toBool(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!buy->property("isLoading").toBool(), 15000);
            QVERIFY(m_ui.settled(shownPage(QStringLiteral("walletScreen"))));
            QTRY_VERIFY2_WITH_TIMEOUT(window()->activeFocusItem() == buy && ringOn(buy),
                                      qPrintable(focusedName()), 10000);
        }
    }

    // The delete sheet, opened from a message's actions by the keyboard, starts on its first
    // entry with the ring and Down goes to the next (it started with nothing ringed, and the
    // first Down rang "Delete for everyone"); Escape gives the keyboard back to the message.
    // A menu sheet opened by the mouse holds the keys itself, and the first Down goes to its
    // first entry (it went to the last).
    void deleteSheetFromActions()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/messenger/c-demo"),
                        QStringLiteral("chatRoomScreen")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("message_dm2")), 20000);
        clickAtCentre(window(), shown(QStringLiteral("message_dm2")), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("actionDelete")) &&
                                     popupReady(window(), shown(QStringLiteral("actionDelete"))),
                                 15000);
        QVERIFY2(window()->activeFocusItem() == popupHolding(QStringLiteral("actionDelete")),
                 qPrintable(focusedName()));
        key(Qt::Key_Down);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("reaction_👍")), qPrintable(focusedName()));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popupHolding(QStringLiteral("actionDelete")), 10000);
        QVERIFY2(tabTo(QStringLiteral("message_dm2")), qPrintable(focusedName()));
        key(Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("actionDelete")) &&
                                     popupReady(window(), shown(QStringLiteral("actionDelete"))),
                                 15000);
        key(Qt::Key_End);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("actionDelete")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("deleteForMe")) &&
                                     popupReady(window(), shown(QStringLiteral("deleteForMe"))),
                                 15000);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("deleteForMe")), qPrintable(focusedName()));
        key(Qt::Key_Down);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("deleteForEveryone")), qPrintable(focusedName()));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popupHolding(QStringLiteral("deleteForMe")), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("message_dm2")),
                                  qPrintable(focusedName()), 10000);
    }

    // Ending a session by keyboard: the question starts on Cancel with its ring; once the
    // session has gone, the keyboard is on a control of the page, shown (it was left nowhere).
    void endSessionKeepsFocus()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/sessions"), QStringLiteral("sessionsScreen")));
        QVERIFY2(press(QStringLiteral("endSessionButton")), qPrintable(focusedName()));
        QTRY_VERIFY_WITH_TIMEOUT(questionReady(window(), shown(QStringLiteral("sheetCancel"))),
                                 15000);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("sheetCancel")), qPrintable(focusedName()));
        key(Qt::Key_Tab);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("sheetAction")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        const auto ended = [this] {
            for (const Json &r : m_standIn.requests(0))
                if (r.value("method", "") == "DELETE" &&
                    toQString(r.value("path", "")).startsWith(u"/auth/sessions/"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        QVERIFY(m_ui.settled(shownPage(QStringLiteral("sessionsScreen"))));
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownIn(shownPage(QStringLiteral("sessionsScreen"))),
                                  qPrintable(focusedName()), 10000);
    }

    // Enter in the profile's first name saves the profile (it saved nothing); the privacy box
    // shows its value from the start (it stayed empty until another field changed).
    void enterSavesProfile()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/profile"), QStringLiteral("profileScreen")));
        QVERIFY(press(QStringLiteral("entryEdit")));
        QQuickItem *name = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((name = shown(QStringLiteral("firstNameField"))) &&
                                     name->hasActiveFocus(),
                                 20000);
        QQuickItem *privacy = shown(QStringLiteral("privacyBox"));
        QVERIFY(privacy);
        QTRY_VERIFY(privacy->property("currentIndex").toInt() >= 0 &&
                    !privacy->property("displayText").toString().isEmpty());
        const QString typed = name->property("text").toString() + QStringLiteral("zz");
        typeChars(QStringLiteral("zz"));
        key(Qt::Key_Return);
        const auto saved = [&] {
            for (const Json &r : recorded(m_standIn, 0, QStringLiteral("/profile")))
                if (r.value("method", "") == "PUT" &&
                    stringAt(r.value("body", Json::object()), "firstName") == typed)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("editProfileScreen")), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(QStringLiteral("entryEdit")),
                                  qPrintable(focusedName()), 10000);
    }

    // Tab goes through the staged files in reading order: the header's Cancel, each file's
    // remove button from the first, then "more" ("more" came before the files); Enter removes
    // them, and the keyboard stays on the chat.
    void stagedFilesInReadingOrder()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/messenger/c-demo"),
                        QStringLiteral("chatRoomScreen")));
        QTemporaryDir dir;
        QList<PendingFile> files;
        for (const QString &name : {QStringLiteral("first.txt"), QStringLiteral("second.txt")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("text") == 4);
            files << PendingFile{file.fileName(), name, std::nullopt};
        }
        auto *room = qobject_cast<ChatRoomController *>(
            shownPage(QStringLiteral("chatRoomScreen"))->property("viewModel").value<QObject *>());
        QVERIFY(room);
        room->attachments()->stage(files);
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = shown(QStringLiteral("stagedFilesPanel"))) &&
                    shown(QStringLiteral("addMoreTile")));
        m_ui.settled(panel);
        QVERIFY2(tabTo(QStringLiteral("stagedFilesPanel")), qPrintable(focusedName()));
        // Each stop by the named part it belongs to, and where it stands.
        QStringList order;
        QList<qreal> removeAt;
        for (QQuickItem *f = window()->activeFocusItem(); f && panel->isAncestorOf(f);
             f = window()->activeFocusItem()) {
            QString part;
            for (QQuickItem *at = f; at && at != panel && part.isEmpty(); at = at->parentItem())
                part = at->objectName();
            if (!order.isEmpty() && part == order.last() && part != u"removeStaged")
                break;
            QVERIFY2(!part.isEmpty() && order.size() < 8, qPrintable(order.join(u',')));
            order << part;
            if (part == u"removeStaged")
                removeAt << f->mapToScene(QPointF(0, 0)).x();
            key(Qt::Key_Tab);
            frameDrawn(window());
        }
        QCOMPARE(order, (QStringList{"clearStaged", "removeStaged", "removeStaged", "addMoreTile"}));
        QVERIFY2(removeAt[0] < removeAt[1], "the second file's remove came first");
        // Enter on each remove button takes its file away; once the last has gone with the
        // panel, the keyboard is on a control of the chat, shown.
        for (int left = 2; left > 0; --left) {
            QVERIFY2(tabTo(QStringLiteral("removeStaged")), qPrintable(focusedName()));
            key(Qt::Key_Return);
            QTRY_COMPARE(room->attachments()->count(), left - 1);
        }
        QTRY_VERIFY(!shown(QStringLiteral("addMoreTile")));
        QTRY_VERIFY2(focusShownIn(shownPage(QStringLiteral("chatRoomScreen"))),
                     qPrintable(focusedName()));
    }

    // The empty composer's caret stands where reading starts, with the placeholder: on the
    // left in English, on the right in Arabic (it stood at the far left there, the placeholder
    // on the right).
    void composerCaretAtReadingStart_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("right");
        QTest::newRow("en") << QStringLiteral("en") << false;
        QTest::newRow("ar") << QStringLiteral("ar") << true;
    }
    void composerCaretAtReadingStart()
    {
        QFETCH(QString, locale);
        QFETCH(bool, right);
        QVERIFY(startAt(QStringLiteral("/dashboard/messenger/c-demo"),
                        QStringLiteral("chatRoomScreen")));
        m_ui.rootScope()->setLocale(locale);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = shown(QStringLiteral("composerField"))));
        QVERIFY2(tabTo(QStringLiteral("composerField")), qPrintable(focusedName()));
        QVERIFY(field->property("text").toString().isEmpty());
        // The placeholder: the field's own text item that shows the hint.
        QQuickItem *hint = nullptr;
        const QString hintText = field->property("placeholderText").toString();
        for (QQuickItem *child : field->childItems())
            if (child->inherits("QQuickText") && child->property("text").toString() == hintText)
                hint = child;
        QVERIFY(hint && hint->isVisible());
        const auto onRight = [field](qreal x) { return x > field->width() / 2; };
        QTRY_COMPARE(onRight(field->property("cursorRectangle").toRectF().center().x()), right);
        // The hint's text, where it is drawn inside its item.
        const qreal hintWidth = hint->property("contentWidth").toReal();
        const int align = hint->property("effectiveHorizontalAlignment").toInt();
        const qreal hintStart = align == Qt::AlignRight ? hint->x() + hint->width() - hintWidth
                                                        : hint->x();
        QCOMPARE(onRight(hintStart + hintWidth / 2), right);
    }

    // A call by keys alone, answered on the incoming-call sheet (where Escape does nothing) or
    // placed by the chat's call button (Escape leaves the call screen and Enter there comes
    // back): the call screen starts on its first control with the ring and every control is a
    // Tab stop with it, in the wide and the tall layout; Enter mutes, unmutes and hangs up; the
    // controls hiding under video leave the keyboard on their handle, whose Enter brings them
    // and the keyboard back; and the keyboard is back where the call was opened from (the
    // controls took the mouse only, Tab cycled the window's buttons, and after the call the
    // keyboard was left nowhere).
    void callByKeys_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("opener");
        QTest::newRow("answered") << true << QStringLiteral("composerField");
        QTest::newRow("placed") << false << QStringLiteral("callButton");
    }
    void callByKeys()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, opener);
        m_ui.startSignedIn(
            {.userId = QStringLiteral("u-demo"), .mailbox = true, .mediaDevices = &m_callDevices});
        m_ui.router().go(QStringLiteral("/dashboard/messenger/c-demo"));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("chatRoomScreen")), 20000);
        QVERIFY(m_ui.settled(shownPage(QStringLiteral("chatRoomScreen"))));
        const auto inRoom = [this](const QString &room) {
            control(m_standIn, 0, QStringLiteral("/media/participants"),
                    Json{{"room", toStd(room)}, {"identity", "u-other"}, {"name", "Olga Other"}});
        };
        if (incoming) {
            QTRY_VERIFY2(focusShownOn(opener), qPrintable(focusedName()));
            inRoom(QStringLiteral("room-keys"));
            QTRY_VERIFY_WITH_TIMEOUT(
                m_standIn.emitEvent(0, QStringLiteral("u-demo"), QStringLiteral("call_invite"),
                                    Json{{"conversationId", "c-demo"}, {"roomName", "room-keys"},
                                         {"fromUserId", "u-other"}, {"fromUserName", "Olga Other"}}) > 0,
                15000);
            QTRY_VERIFY_WITH_TIMEOUT(popupHolding(QStringLiteral("acceptButton")) &&
                                         popupReady(window(), shown(QStringLiteral("acceptButton"))),
                                     15000);
            key(Qt::Key_Escape);
            QVERIFY(frameDrawn(window()));
            QTest::qWait(300); // what Escape would close has had its time
            QVERIFY(popupHolding(QStringLiteral("acceptButton")));
            QVERIFY2(tabTo(QStringLiteral("acceptButton"), 6), qPrintable(focusedName()));
            key(Qt::Key_Return);
        } else {
            QVERIFY2(tabTo(opener), qPrintable(focusedName()));
            key(Qt::Key_Return);
        }
        VoiceCallController *call = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((call = m_ui.viewModelOf<VoiceCallController>(
                                      QStringLiteral("voiceCallScreen"))) && call->roomName(),
                                 20000);
        if (!incoming) {
            inRoom(*call->roomName());
            QTRY_VERIFY_WITH_TIMEOUT(call->connected() && !call->participantNames().isEmpty(), 20000);
            // Escape leaves the screen and keeps the call; Enter on the call button comes back.
            const QString room = *call->roomName();
            key(Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("voiceCallScreen")), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(opener), qPrintable(focusedName()), 10000);
            QCOMPARE(m_ui.router().location(), QStringLiteral("/dashboard/messenger/c-demo"));
            key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT((call = m_ui.viewModelOf<VoiceCallController>(
                                          QStringLiteral("voiceCallScreen"))) &&
                                         call->roomName() == room,
                                     20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(call->connected() && !call->participantNames().isEmpty(), 20000);
        QQuickItem *page = shownPage(QStringLiteral("voiceCallScreen"));
        QVERIFY(m_ui.settled(page));
        QTRY_VERIFY2(focusShownOn(QStringLiteral("callLandscapeBack")), qPrintable(focusedName()));

        QStringList faults = walk(QStringLiteral("voiceCallScreen"));
        // A tall window: the title bar and the two rows of the portrait layout.
        if (incoming) {
            const QSize wide = window()->size();
            window()->resize(600, 900);
            QTRY_VERIFY_WITH_TIMEOUT(!page->property("landscape").toBool(), 10000);
            QVERIFY(m_ui.settled(page));
            faults << walk(QStringLiteral("voiceCallScreen"));
            window()->resize(wide);
            QTRY_VERIFY_WITH_TIMEOUT(page->property("landscape").toBool(), 10000);
            QVERIFY(m_ui.settled(page));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        QVERIFY2(tabTo(QStringLiteral("callMute")), qPrintable(focusedName()));
        for (const bool muted : {true, false}) {
            key(Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(call->muted(), muted, 10000);
            QVERIFY2(focusShownOn(QStringLiteral("callMute")), qPrintable(focusedName()));
        }

        // Video lets the controls hide; a key on a control starts their time.
        QVERIFY2(tabTo(QStringLiteral("callCamera")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(call->view()->hasAnyVideo(), 20000);
        key(Qt::Key_Shift);
        QTRY_VERIFY_WITH_TIMEOUT(call->view()->controlsHidden(), 20000);
        QTRY_VERIFY2(focusShownOn(QStringLiteral("callShowControls")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY(!call->view()->controlsHidden());
        QTRY_VERIFY2(focusShownOn(QStringLiteral("callCamera")), qPrintable(focusedName()));

        QVERIFY2(tabTo(QStringLiteral("callHangUpCompact")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("voiceCallScreen")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownOn(opener), qPrintable(focusedName()), 10000);
    }

    // The failure view by keys: its Close is a Tab stop, and Enter on it leaves the screen.
    void callFailureByKeys()
    {
        QVERIFY(startAt(QStringLiteral("/dashboard/messenger"), QStringLiteral("conversationsScreen")));
        control(m_standIn, 0, QStringLiteral("/media/fail-join"), Json{{"count", 50}});
        m_ui.router().go(QStringLiteral("/dashboard/voice?room=room-refused"));
        QQuickItem *close = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((close = shown(QStringLiteral("callErrorClose"))), 30000);
        QVERIFY(m_ui.settled(shownPage(QStringLiteral("voiceCallScreen"))));
        QVERIFY2(tabTo(QStringLiteral("callErrorClose")), qPrintable(focusedName()));
        QTRY_VERIFY2(focusShownOn(QStringLiteral("callErrorClose")), qPrintable(focusedName()));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPage(QStringLiteral("voiceCallScreen")), 20000);
        control(m_standIn, 0, QStringLiteral("/media/fail-join"), Json{{"count", 0}});
    }

    // Enter on a permission's "Allow" leaves the keyboard on a control of the page, shown (the
    // button went with the answer and took the focus along).
    void onboardingAllowKeepsFocus()
    {
        SignIn how;
        how.onboardingSeen = false;
        how.firstLocation = QStringLiteral("/onboarding");
        m_ui.startSignedIn(how);
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(QStringLiteral("onboardingScreen")), 20000);
        QVERIFY(m_ui.settled(shownPage(QStringLiteral("onboardingScreen"))));
        QVERIFY2(press(QStringLiteral("notificationsRow")), qPrintable(focusedName()));
        QQuickItem *row = shown(QStringLiteral("notificationsRow"));
        QTRY_VERIFY_WITH_TIMEOUT(row->property("asked").toBool(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(focusShownIn(shownPage(QStringLiteral("onboardingScreen"))),
                                  qPrintable(focusedName()), 10000);
    }
};

ORVEL_TEST(TstKeyboardWalk)

#include "tst_keyboard_walk.moc"
