#include "app/root_scope.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "support/contrast_check.h"
#include "support/tab_walker.h"
#include "support/test_registry.h"

#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// A keyboard alone drives every page: Tab reaches each control on screen in turn, each stop
// shows where the focus is in both themes, and Shift+Tab goes back the same way.
class TstKeyboardWalk : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    QQuickItem *shownPage(const QString &name)
    {
        QQuickItem *page = m_ui.find(name);
        return page && page->isVisible() ? page : nullptr;
    }
    // Walks the page in the light and the dark theme; the faults of both, by page.
    QStringList walk(const QString &page)
    {
        QStringList faults;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            m_ui.rootScope()->setThemeMode(mode);
            QTest::qWait(250);
            QQuickItem *item = shownPage(page);
            if (!item)
                return {page + QStringLiteral(": not shown")};
            const TabWalker::Walk w = TabWalker(m_ui.window()).walk(item);
            if (w.stops.isEmpty())
                faults << page + QStringLiteral(": Tab reaches nothing");
            else if (!w.clean())
                faults << page
                              + QString::fromLatin1(mode == ThemeMode::Light ? " (light): " : " (dark): ")
                              + w.report();
        }
        return faults;
    }
    QStringList open(const QString &location, const QString &page)
    {
        m_ui.router().go(location);
        if (!QTest::qWaitFor([&] { return shownPage(page) != nullptr; }, 20000))
            return {page + QStringLiteral(": not shown at ") + location};
        QTest::qWait(400); // sheets and lists come to rest
        return walk(page);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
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
            m_ui.rootScope()->setThemeMode(mode);
            QTest::qWait(400);
            QQuickItem *page = shownPage(QStringLiteral("loginScreen"));
            QVERIFY(page);
            const QStringList low = ContrastCheck::lowTexts(m_ui.window(), page);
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
        QTest::qWait(400);
        const QStringList faults = walk(QStringLiteral("onboardingScreen"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Each section and the editors pushed over them.
    void signedInPages_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        const std::pair<const char *, const char *> pages[] = {
            {"/dashboard/messenger", "conversationsScreen"},
            {"/dashboard/messenger/c1", "chatRoomScreen"},
            {"/dashboard/calendar", "calendarScreen"},
            {"/dashboard/billing/wallet", "walletScreen"},
            {"/dashboard/call-history", "callHistoryScreen"},
            {"/dashboard/assistant", "assistantScreen"},
            {"/dashboard/contacts", "contactsScreen"},
            {"/mail", "mailInboxScreen"},
            {"/mail-setup", "mailAddressSetupScreen"},
            {"/dashboard/settings", "page:SettingsScreen"},
            {"/dashboard/notes", "notesScreen"},
            {"/dashboard/profile", "profileScreen"},
        };
        for (const auto &[location, page] : pages)
            QTest::newRow(location) << QString::fromLatin1(location) << QString::fromLatin1(page);
    }
    void signedInPages()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        SignIn how;
        how.mailbox = location == u"/mail";
        m_ui.startSignedIn(how);
        const QStringList faults = open(location, page);
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

ORVEL_TEST(TstKeyboardWalk)

#include "tst_keyboard_walk.moc"
