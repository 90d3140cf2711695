#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_setup_view_model.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

// Catches the files the client hands to the system instead of starting anything.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by name through the meta-object, so it must stay a slot taking
    // one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// The mail screens inside the whole client against the stand-in, reached by clicking.
class TstMailClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Declared after m_standIn because its initialiser uses it; destruction runs in reverse, so
    // the client goes first.
    ClientDriver m_ui{m_standIn};
    TempDataDir m_cache;
    OpenedFiles m_opened;

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    // Emits the item's signal directly, so position, visibility and enabled state play no part;
    // tests that care check visibility first. When the item is missing the test is marked failed,
    // but only this helper returns and the caller runs on.
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    // Gives null when the page is absent or its view model has another type, so callers verify the
    // result. A page that is closed and reopened needs a new look-up.
    template <typename Model> Model *model(const QString &pageName)
    {
        QQuickItem *page = find(pageName);
        return page ? qobject_cast<Model *>(page->property("viewModel").value<QObject *>())
                    : nullptr;
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    Json sent()
    {
        return m_standIn.call(0, "GET", QStringLiteral("/__control/mail/sent?userId=u-demo"))
            .body["sent"];
    }

    // A client signed in as u-demo (with a mailbox unless told otherwise), on the messenger.
    void startSignedIn(bool mailbox = true)
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = mailbox});
    }
    // Waits for the screen only. Its messages may still be loading, so callers wait for the view
    // or the rows they need.
    void openInbox()
    {
        router().go(QStringLiteral("/mail"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mailInboxScreen")), 10000);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Saved attachments go to the private folder under this cache, not the user's.
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
        // The handler holds on to m_opened, so cleanupTestCase() unregisters it while that object
        // is still alive.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        m_standIn.reset(0);
        m_opened.urls.clear();
    }
    void cleanup()
    {
        // The client goes first. The link source and the session lock are singletons that outlive
        // it, so a start link, a lock or anything held would otherwise carry over into the next
        // test.
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The inbox: counts, paging near the end, a refused delete coming back, reading a message
    // with its attachments saved privately, a draft opening compose.
    void inboxAndReading()
    {
        startSignedIn();
        openInbox();
        auto *inbox = model<MailInboxViewModel>(QStringLiteral("mailInboxScreen"));
        QVERIFY(inbox);
        QTRY_COMPARE_WITH_TIMEOUT(inbox->view(), MailInboxViewModel::List, 10000);
        QCOMPARE(inbox->messages()->rowCount(), 20);
        QCOMPARE(find(QStringLiteral("mailAddress"))->property("text").toString(),
                 u"u-demo@mail.orvelid.example");
        // A path with a slash and a space has to reach the object name unchanged.
        QVERIFY(find(QStringLiteral("folderChip_Archive/2024 Q1")));
        screenshots(QStringLiteral("mail_inbox"));

        // Scrolling to the end asks for the older page.
        auto *list = qobject_cast<QQuickItem *>(find(QStringLiteral("mailList")));
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE_WITH_TIMEOUT(inbox->messages()->rowCount(), 40, 10000);
        // The last recorded request is the one for the older page; the check is that it carries a
        // query, whatever its value.
        QVERIFY(!recorded(m_standIn, 0, QStringLiteral("/mail/messages")).back()
                     .value("rawQuery", "").empty());

        // A swipe the service refuses puts the row back.
        m_standIn.fail(0, 500, Json{{"error", "nope"}}, 1, QStringLiteral("/mail/messages/45"),
                       QStringLiteral("DELETE"));
        inbox->deleteMessage(45);
        // Compared without waiting: the row leaves the list before the service answers, so 40
        // becomes 39 here and returns to 40 once the 500 arrives.
        QCOMPARE(inbox->messages()->rowCount(), 39);
        QTRY_COMPARE_WITH_TIMEOUT(inbox->messages()->rowCount(), 40, 10000);
        // The count alone would not show where the row came back; message 45 must be first again.
        QCOMPARE(inbox->messages()->data(inbox->messages()->index(0), MailListModel::UidRole),
                 QVariant(qint64(45)));
        // Reading message 45: plain text only, attachments saved in the private folder, the
        // program among them not handed to the system.
        QTRY_VERIFY(find(QStringLiteral("tileSender")));
        inbox->openMessage(45);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail/45?folder=INBOX", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("attachmentChip")), 10000);
        QCOMPARE(find(QStringLiteral("mailBody"))->property("text").toString(),
                 u"Hello,\n\nthis is message 45.\n");
        screenshots(QStringLiteral("mail_detail"));
        // Held as a plain QObject, so the calls below go by method name. Their results are not
        // checked: a renamed method would show only as the wait for two URLs timing out.
        auto *detail = find(QStringLiteral("mailDetailScreen"))->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(detail, "openAttachment", Q_ARG(int, 0));
        QMetaObject::invokeMethod(detail, "openAttachment", Q_ARG(int, 2));
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.urls.size(), 2, 10000);
        const QString saved = m_opened.urls.at(0).toLocalFile();
        // The folder is named after the message uid, and the first attachment is handed over as
        // the file itself.
        QVERIFY2(saved.startsWith(m_cache.path()) && saved.endsWith(u"/tmp/mail/45/escape.txt"),
                 qPrintable(saved));
        // For the attachment at index 2 the folder is opened instead of the program, which must
        // still have been saved there as setup.exe.
        QVERIFY(m_opened.urls.at(1).toLocalFile().endsWith(u"/tmp/mail/45"));
        QVERIFY(QFileInfo::exists(m_opened.urls.at(1).toLocalFile() + QStringLiteral("/setup.exe")));

        // Deleting closes the reading screen.
        click(QStringLiteral("deleteButton"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail", 10000);

        // A draft opens compose, filled from it.
        control(m_standIn, 0, QStringLiteral("/mail/messages"),
                Json{{"userId", "u-demo"},
                     {"folder", "Drafts"},
                     {"messages", Json::array({Json{{"uid", 7}, {"to", "d@x.org"},
                                                    {"subject", "Draft"}, {"text", "Later"}}})}});
        // The draft is put in place before the tap, because choosing the folder is what loads its
        // list. The chip emits "tapped", so click() does not fit here.
        QMetaObject::invokeMethod(find(QStringLiteral("folderChip_Drafts")), "tapped");
        QTRY_COMPARE_WITH_TIMEOUT(inbox->messages()->rowCount(), 1, 10000);
        // The same call as for message 45, but from this folder it leads to compose and not to the
        // reading screen.
        inbox->openMessage(7);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mailComposeScreen")), 10000);
        auto *compose = model<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        // Waited for separately, since the screen can exist before the draft's text has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(compose->body(), u"Later", 10000);
    }

    // Compose sends Base64 bodies; the daily limit shows its text and keeps the screen.
    void compose()
    {
        startSignedIn();
        openInbox();
        // The button must be visible as well as present, because click() would also work on a
        // hidden one.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("composeButton"))
                                     && find(QStringLiteral("composeButton"))->isVisible(),
                                 10000);
        click(QStringLiteral("composeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mailComposeScreen")), 10000);
        auto *compose = model<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        QVERIFY(compose);
        compose->setTo(QStringLiteral(" friend@example.org "));
        compose->setSubject(QStringLiteral("Photos"));
        compose->setBody(QStringLiteral("See attached"));
        compose->addAttachment(QStringLiteral("a.bin"), QByteArray(3000, 'a'));
        screenshots(QStringLiteral("mail_compose"));

        // A close request (what Esc and the back button make) asks about the unsent text
        // instead of dropping it.
        auto *composePage = find(QStringLiteral("mailComposeScreen"))->property("routePage").value<RoutePage *>();
        // The page has to claim the close request itself; only then can it ask before the text is
        // lost.
        QVERIFY(composePage && composePage->answersCloseRequest());
        composePage->requestClose();
        QTRY_VERIFY(find(QStringLiteral("saveDraft")) && find(QStringLiteral("saveDraft"))->isVisible());
        // While the question is open nothing has moved: same location, same text.
        QCOMPARE(router().location(), u"/mail/compose");
        QCOMPARE(compose->body(), u"See attached");
        click(QStringLiteral("discardDraft"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail", 10000);
        click(QStringLiteral("composeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mailComposeScreen")), 10000);
        // The earlier view model went with the discarded page, so the pointer is fetched again
        // before use.
        compose = model<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        QVERIFY(compose);
        compose->setTo(QStringLiteral(" friend@example.org "));
        compose->addAttachment(QStringLiteral("a.bin"), QByteArray(3000, 'a'));

        control(m_standIn, 0, QStringLiteral("/mail/send-limit"),
                Json{{"userId", "u-demo"}, {"mode", "status"}});
        // Connected before the click, so a notice that comes at once is not missed.
        QSignalSpy notices(compose, &MailComposeViewModel::notice);
        click(QStringLiteral("sendButton"));
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QCOMPARE(notices.at(0).at(0).toString(), u"Daily send limit reached");
        // The refused message stays on screen, and the second send below uses its recipient and
        // attachment without filling them in again.
        QVERIFY(find(QStringLiteral("mailComposeScreen")));

        control(m_standIn, 0, QStringLiteral("/mail/send-limit"),
                Json{{"userId", "u-demo"}, {"mode", nullptr}});
        click(QStringLiteral("sendButton"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail", 10000);
        const Json out = sent();
        // Exactly one mail: the refused attempt left nothing behind.
        QCOMPARE(out.size(), size_t(1));
        QVERIFY(out[0]["to"] == "friend@example.org");
        // 3000 bytes take 4000 characters in Base64, so a size of 3000 is that of the decoded
        // file.
        QVERIFY(out[0]["attachments"][0]["size"] == 3000);
        QVERIFY(out[0]["inReplyTo"].is_null());
    }

    // Set-up: create stores the confirmation and opens the new mailbox; "Later" dismisses and
    // goes to the messenger.
    void addressSetup()
    {
        startSignedIn(false);
        openInbox();
        // The view can exist while hidden, so both its presence and its visibility are awaited.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("noAccountView"))
                                     && find(QStringLiteral("noAccountView"))->isVisible(),
                                 10000);
        click(QStringLiteral("chooseAddressButton"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail-setup", 10000);
        auto *setup = model<MailAddressSetupViewModel>(QStringLiteral("mailAddressSetupScreen"));
        QVERIFY(setup);
        // Spaces and capitals are deliberate: " New.Name " must reach the service as "new.name".
        setup->setText(QStringLiteral(" New.Name "));
        // The availability answer comes later than the text, so creation is triggered only after
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(setup->status(), MailAddressSetupViewModel::Available, 10000);
        screenshots(QStringLiteral("mail_setup"));
        QMetaObject::invokeMethod(find(QStringLiteral("createAddressButton")), "activated");
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/mail", 10000);
        // Taken from the running client's own registry, so the checks read the flags that the
        // screens wrote. The reference is good only until cleanup() resets the client.
        auto &secure = m_ui.registry().get<SecureStorageService>();
        QVERIFY(secure.isMailSetupConfirmed());
        // The mailbox the user lands in reads "/mail/account" too: the creation is the POST.
        Json created;
        for (const Json &r : recorded(m_standIn, 0, QStringLiteral("/mail/account")))
            if (r.value("method", std::string()) == "POST")
                created = r;
        // The whole body is compared as text, so an extra field fails too. If no POST was
        // recorded, `created` stays null and this gives "null", a plain mismatch.
        QCOMPARE(created["body"].dump(), R"({"localpart":"new.name"})");

        // Opened by route although a mailbox now exists, which lets "Later" be tried in the same
        // session.
        router().go(QStringLiteral("/mail-setup"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("laterButton")), 10000);
        click(QStringLiteral("laterButton"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 10000);
        QVERIFY(secure.isMailSetupDismissed());
    }

    // Application passwords: the sheet shows the password once, it reaches the clipboard and
    // no log line; the revoke encodes the id.
    void appPasswords()
    {
        // Starts before the client does, so the search at the end also covers sign-in and start-up
        // lines.
        LogCapture log;
        startSignedIn();
        openInbox();
        click(QStringLiteral("appPasswordsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mailAppPasswordsScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("clientSettingsCard"))
                                     && find(QStringLiteral("clientSettingsCard"))->isVisible(),
                                 10000);
        QObject *passwords =
            find(QStringLiteral("mailAppPasswordsScreen"))->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(passwords, "create", Q_ARG(QString, QStringLiteral("Laptop")));
        // The item can be there before its text is, so a non-empty text is awaited. The log check
        // needs this too: an empty password would be found in every message.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("passwordText"))
                                     && !find(QStringLiteral("passwordText"))
                                             ->property("text").toString().isEmpty(),
                                 10000);
        const QString password = find(QStringLiteral("passwordText"))->property("text").toString();
        QVERIFY(find(QStringLiteral("appPasswordRow")));
        screenshots(QStringLiteral("mail_app_passwords"));
        click(QStringLiteral("copyPasswordButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), password);

        // The slash in the id must travel as %2F. Sent as it is, "ap/1" would split into two path
        // segments and the recorded path would not match.
        QMetaObject::invokeMethod(passwords, "revoke", Q_ARG(QString, QStringLiteral("ap/1")));
        QTRY_COMPARE_WITH_TIMEOUT(
            recorded(m_standIn, 0, QStringLiteral("/mail/app-passwords/ap%2F1")).size(), size_t(1),
            10000);
        // The row goes only after the revoke, which shows that the list follows the service's
        // answer.
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("appPasswordRow")), 10000);
        for (const auto &entry : log.entries())
            QVERIFY2(!entry.message.contains(password), qPrintable(entry.message));
    }
};

ORVEL_TEST(TstMailClient)
#include "tst_mail_client.moc"
