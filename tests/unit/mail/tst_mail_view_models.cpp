/*
 * Checks the mail screens' view models and the small text and file-name functions around them,
 * with no server. A test builds its own FakeMailRepository and hands it to the model together with
 * callbacks for closing, opening or navigating, then reads what reached them. The fake logs its
 * calls as text, throws what is put in "failures" under a call's name, and keeps back the calls
 * named in "held" until release(). Answers arrive through the event loop, so the tests wait with
 * the QTRY macros before checking what must not have happened; the address check's delay runs on a
 * FakeClock instead.
 */
#include "core/utils/log_capture.h"
#include "features/mail/presentation/mail_app_passwords_view_model.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_detail_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_setup_view_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/mail/fake_mail_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Expected texts are taken from the current localization, so the tests do not depend on the
// wording of one language.
const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// For the size limits, where the length counts and the content does not.
QByteArray bytesOf(qint64 size)
{
    return QByteArray(size, 'x');
}

} // namespace

class TstMailViewModels : public QObject
{
    Q_OBJECT

private slots:
    void tileDate_data()
    {
        // The rows are read against 10 June 2026, 12:00. A date on that day shows its time and the
        // others day and month, with no year even for 2019 and no special form for a date in the
        // future.
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        const QDate today(2026, 6, 10);
        QTest::newRow("today") << QDateTime(today, QTime(9, 5)) << "09:05";
        QTest::newRow("earlier this year") << QDateTime(QDate(2026, 5, 4), QTime(9, 5)) << "04.05";
        QTest::newRow("earlier year") << QDateTime(QDate(2019, 5, 4), QTime(23, 59)) << "04.05";
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(0, 1)) << "11.06";
        // A time sent with a zone is shown with its UTC fields.
        QTest::newRow("utc today") << QDateTime(today, QTime(23, 30), Qt::UTC) << "23:30";
    }
    void tileDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // "Now" is local time. The row in UTC must not be converted to it: three hours east of
        // UTC, 23:30 would turn into 02:30 on 11 June and show as a date.
        const QDateTime now(QDate(2026, 6, 10), QTime(12, 0));
        QCOMPARE(mailTileDate(IsoDateTime::fromQDateTime(date), now), text);
    }

    // Chips show the unread count only above 0; role folders take the role's text.
    void folderChips()
    {
        QCOMPARE(mailFolderChipText(mailFolder(QStringLiteral("INBOX"), QStringLiteral("inbox"), 3),
                                    texts()),
                 texts().mailFolderInbox() + QStringLiteral(" (3)"));
        // Roles are matched by exact case: "Inbox" is not "inbox", so the chip shows the folder's
        // own text, and a count of 0 adds no "(0)".
        QCOMPARE(mailFolderChipText(mailFolder(QStringLiteral("A/B"), QStringLiteral("Inbox"), 0),
                                    texts()),
                 u"A/B");
        QCOMPARE(mailFolderIcon(mailFolder(QStringLiteral("J"), QStringLiteral("junk"))), u"report");
    }

    void replyExtras_data()
    {
        // The address is what stands in the first pair of angle brackets, or the whole trimmed
        // text when there is none. The test for an existing "Re: " respects case, so "RE: Hi" gets
        // a second prefix while "Re: Hi" stays as it is.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("replyTo");
        QTest::addColumn<QString>("replySubject");
        QTest::newRow("name and address") << "Ann Lee <ann@x.org>" << "Hi" << "ann@x.org" << "Re: Hi";
        QTest::newRow("address only") << "  bob@y.org " << "Re: Hi" << "bob@y.org" << "Re: Hi";
        QTest::newRow("upper case RE") << "c@z" << "RE: Hi" << "c@z" << "Re: RE: Hi";
        QTest::newRow("empty subject") << "c@z" << "" << "c@z" << "Re: ";
        QTest::newRow("two brackets") << "<a@1> <b@2>" << "x" << "a@1" << "Re: x";
    }
    void replyExtras()
    {
        QFETCH(QString, from);
        QFETCH(QString, subject);
        QFETCH(QString, replyTo);
        QFETCH(QString, replySubject);
        MailMessageEntity m;
        m.from = from;
        m.subject = subject;
        QVariantMap extras = mailReplyExtras(m);
        QCOMPARE(extras.value(QStringLiteral("replyTo")).toString(), replyTo);
        QCOMPARE(extras.value(QStringLiteral("replySubject")).toString(), replySubject);
        // Without a message id the key is left out altogether, so the compose screen can tell "no
        // reference" from an empty one.
        QVERIFY(!extras.contains(QStringLiteral("replyMessageId")));
        m.messageId = QStringLiteral("<m@x>");
        QCOMPARE(mailReplyExtras(m).value(QStringLiteral("replyMessageId")).toString(), u"<m@x>");
    }

    // The message's own folder is never a target; when it is the only one there is nothing.
    void moveTargets()
    {
        FakeMailRepository repo;
        // The fake starts with INBOX and two more folders; taking out the message's own folder
        // leaves two, with Drafts first.
        const auto targets = mailMoveTargets(repo.folders, QStringLiteral("INBOX"));
        QCOMPARE(targets.size(), size_t(2));
        QCOMPARE(targets[0].path, u"Drafts");
        QVERIFY(mailMoveTargets({mailFolder(QStringLiteral("INBOX"), QStringLiteral("inbox"))},
                                QStringLiteral("INBOX"))
                    .empty());

        // The list is replaced before the model asks for it, so getFolders answers with the
        // message's own folder and nothing to move to.
        repo.folders = {mailFolder(QStringLiteral("INBOX"), QStringLiteral("inbox"))};
        int closed = 0;
        MailDetailViewModel model({&repo, {}, [&closed] { ++closed; }, {}, {}}, 4,
                                  QStringLiteral("INBOX"));
        QSignalSpy targetsSpy(&model, &MailDetailViewModel::moveTargetsReady);
        QTRY_COMPARE(model.status(), MailDetailViewModel::Loaded);
        model.chooseMoveTarget();
        QTRY_COMPARE(repo.callCount(QStringLiteral("getFolders")), 1);
        QCOMPARE(targetsSpy.size(), 0);

        // A failed move stays with the error notice; a good one closes.
        QSignalSpy notices(&model, &MailDetailViewModel::notice);
        // The failure stays in place until it is cleared, so the first move fails and the second,
        // on the same model, goes through. This also shows that a failed move leaves the model
        // ready for another try.
        repo.failures[QStringLiteral("moveMessage")] = std::make_exception_ptr(std::runtime_error("x"));
        model.moveTo(QStringLiteral("Trash"));
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), texts().error());
        QCOMPARE(closed, 0);
        repo.failures.clear();
        model.moveTo(QStringLiteral("Trash"));
        QTRY_COMPARE(closed, 1);
        // The log holds the uid, the folder the message was opened from and the target, in that
        // order.
        QCOMPARE(repo.calls.last(), u"moveMessage 4 INBOX Trash");
    }

    void attachmentNames_data()
    {
        // The rows fix the order of the rules: the text after the last slash or backslash is taken
        // first, and what remains is then made fit to be a file name. So "dir/" leaves nothing and
        // gets the same name as an empty one.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("saved");
        QTest::newRow("parent path") << "../x" << "x";
        QTest::newRow("backslash") << "a\\b.txt" << "b.txt";
        QTest::newRow("mixed") << "..\\..\\etc/passwd" << "passwd";
        QTest::newRow("dot dot") << ".." << "_";
        QTest::newRow("empty") << "" << "_attachment";
        QTest::newRow("trailing slash") << "dir/" << "_attachment";
        // A leading dot would hide the file in its folder on Unix systems, where the user is later
        // sent to look for it.
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        // Windows reserves these names for devices in upper and lower case, and with an extension
        // as well, so "lpt1.txt" needs the underscore as much as "CON".
        QTest::newRow("device name") << "CON" << "_CON";
        QTest::newRow("device with extension") << "lpt1.txt" << "_lpt1.txt";
        // Three characters are replaced one for one: the control character and the colon give the
        // two underscores after "a", and the line break gives the one after "b".
        QTest::newRow("control and colon") << QStringLiteral("a\x01:b\n.txt") << "a__b_.txt";
        QTest::newRow("cyrillic") << QStringLiteral("Договор 2024.doc") << QStringLiteral("Договор 2024.doc");
        // The name is cut to 120 characters from its stem: 116 letters and the four of ".pdf".
        // Cutting at the end would lose the extension, which decides whether the file is opened or
        // shown in its folder.
        QTest::newRow("long") << QString(300, u'n') + QStringLiteral(".pdf")
                              << QString(116, u'n') + QStringLiteral(".pdf");
        // These controls change the order in which text is displayed: after U+202E "fdp" is drawn
        // as "pdf". They are dropped, not replaced, so the name reads as it is stored.
        QTest::newRow("reordering controls") << QStringLiteral("invoice\u202Efdp\u2066.desktop")
                                             << "invoicefdp.desktop";
    }
    void attachmentNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, saved);
        QCOMPARE(mailAttachmentFileName(given), saved);
    }

    // Saved privately inside "<root>/mail/<uid>"; only plain documents and media are opened,
    // anything else (a program, a script, a web page, a package, an unknown type) is shown in
    // its folder, and where no program shows the folder the user is told where the file is.
    void attachmentSaving()
    {
        TempDataDir root;
        FakeMailRepository repo;
        repo.message.uid = 45;
        // Each entry holds the name, the declared type and whether the file is to be shown in its
        // folder instead of opened. Name and type both have a say: "fake.pdf" is held back by its
        // type, "talk.opus" is opened on its extension with no type given, and "photo.JPG" shows
        // that the extension's case does not matter.
        const QList<std::tuple<const char *, const char *, bool>> files{
            {"../escape.txt", "text/plain", false}, {"setup.EXE", "", true},
            {"run.bin", "application/x-msdownload", true}, {"page.html", "text/html", true},
            {"tool.py", "text/x-python", true}, {"app.deb", "", true},
            {"photo.JPG", "image/jpeg", false}, {"talk.opus", "", false},
            {"fake.pdf", "application/x-msdownload", true}, {"noext", "", true},
            {"logo.svg", "image/svg+xml", true}};
        // The index stored in the record equals its place in the list, so openAttachment(i) and
        // files[i] mean the same file.
        for (int i = 0; i < files.size(); ++i)
            repo.message.attachments.push_back(MailAttachmentEntity{
                i, QString::fromLatin1(std::get<0>(files[i])),
                QString::fromLatin1(std::get<1>(files[i])), 3});
        QList<std::pair<QString, bool>> handed;
        bool folderOpens = true;
        bool fileOpens = true;
        // The callback gets the saved path and a flag: false asks to open the file, true to show
        // its folder. Its result tells the model whether a program took it, which the two switches
        // above decide.
        MailDetailViewModel model({&repo, {}, {},
                                   [&](const QString &p, bool reveal) {
                                       handed << std::pair{p, reveal};
                                       return reveal ? folderOpens : fileOpens;
                                   },
                                   root.path()},
                                  45, QStringLiteral("INBOX"));
        QSignalSpy notices(&model, &MailDetailViewModel::notice);
        QTRY_COMPARE(model.status(), MailDetailViewModel::Loaded);
        // Each file is waited for before the next is asked for, so "handed" keeps the order of the
        // list and can be compared by index.
        for (int i = 0; i < files.size(); ++i) {
            model.openAttachment(i);
            QTRY_COMPARE(handed.size(), i + 1);
        }
        const QString dir = root.path() + QStringLiteral("/mail/45/");
        // The "../" in the name is gone: the file lies in the message's folder and not one level
        // up.
        QCOMPARE(handed[0], (std::pair{dir + QStringLiteral("escape.txt"), false}));
        for (int i = 1; i < files.size(); ++i)
            QVERIFY2(handed[i].second == std::get<2>(files[i]), std::get<0>(files[i]));
        QCOMPARE(notices.size(), 0);
        // Entry 3 is the web page, which is shown in its folder. When that fails, the notice names
        // the folder in the platform's own path style.
        folderOpens = false;
        model.openAttachment(3);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), texts().fileIsInFolder(QDir::toNativeSeparators(
                                               root.path() + QStringLiteral("/mail/45"))));
        // A text file is opened directly, so the folder switch still being off does not matter.
        // The count is 13, from 11 files and two repeated openings, and no second notice appears.
        model.openAttachment(0);
        QTRY_COMPARE(handed.size(), files.size() + 2);
        QCOMPARE(notices.size(), 1);
        // A document no program opens was silence: the user learns it and where it is.
        fileOpens = false;
        model.openAttachment(0);
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), texts().fileNotOpened(QDir::toNativeSeparators(
                                               root.path() + QStringLiteral("/mail/45"))));
        QFile file(handed[0].first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("file body"));
        // The saved file must give no read access to group or others and no execute permission to
        // its owner, so the expected intersection is empty.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                       | QFileDevice::ExeOwner | QFileDevice::ExeUser),
                 QFileDevice::Permissions());
        // The folder is closed to them as well, which keeps even the file names from other users
        // of the machine.
        QCOMPARE(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // Nothing but the attachments stays in their folder: no temporary copy of one.
        QStringList saved;
        // Two of the files were opened again, so their names occur more than once in "handed" and
        // have to be reduced to one before comparing with the folder.
        for (const auto &entry : std::as_const(handed))
            saved << QFileInfo(entry.first).fileName();
        saved.removeDuplicates();
        saved.sort();
        // Hidden files are listed too, since a temporary copy with a leading dot would otherwise
        // go unseen. Both lists are sorted because the comparison is by position.
        QStringList inFolder = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        inFolder.sort();
        QCOMPARE(inFolder, saved);
        // The extension alone is enough here, with no type given.
        QVERIFY(isExecutableAttachment(QStringLiteral("x.AppImage"), {}));
        QVERIFY(!isExecutableAttachment(QStringLiteral("x.pdf"), QStringLiteral("application/pdf")));
    }

    // An attachment's listed size is the service's own figure, often the size of its encoded
    // form (a third larger than the file): the whole file, fewer bytes than it says, was
    // refused as cut. It is saved and opened as it came.
    void attachmentSizeIsNotChecked()
    {
        TempDataDir root;
        FakeMailRepository repo;
        repo.message.uid = 46;
        // The record says 100 bytes and the fake delivers the nine of "file body".
        repo.message.attachments.push_back(
            MailAttachmentEntity{0, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), 100});
        QStringList handed;
        MailDetailViewModel model({&repo, {}, {},
                                   [&](const QString &path, bool) {
                                       handed << path;
                                       return true;
                                   },
                                   root.path()},
                                  46, QStringLiteral("INBOX"));
        QSignalSpy notices(&model, &MailDetailViewModel::notice);
        QTRY_COMPARE(model.status(), MailDetailViewModel::Loaded);
        model.openAttachment(0);
        QTRY_COMPARE(handed.size(), 1);
        QCOMPARE(notices.size(), 0);
        QFile saved(handed[0]);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArrayLiteral("file body"));
    }

    // The 10 MiB sum over the listed files; removing one frees its share.
    void composeLimits()
    {
        FakeMailRepository repo;
        MailComposeViewModel model({&repo, {}}, {});
        QSignalSpy notices(&model, &MailComposeViewModel::notice);
        // Two files of 6 MiB make 12 and pass the limit of 10, while one alone fits. So the second
        // file is refused, then accepted once the first is removed.
        const qint64 six = 6 * 1024 * 1024;
        QVERIFY(model.addAttachment(QStringLiteral("a"), bytesOf(six)));
        QVERIFY(!model.addAttachment(QStringLiteral("b"), bytesOf(six)));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), texts().mailAttachmentsTooLarge());
        model.removeAttachment(0);
        QVERIFY(model.addAttachment(QStringLiteral("b"), bytesOf(six)));
        model.removeAttachment(0);
        // The limit itself is allowed: a file of exactly that size goes in, and a single byte more
        // is refused.
        QVERIFY(model.addAttachment(QStringLiteral("exact"), bytesOf(kMailAttachmentLimit)));
        QVERIFY(!model.addAttachment(QStringLiteral("one more"), bytesOf(1)));
        // An empty file adds nothing to the sum, so it is turned away for being empty and not for
        // its size.
        QVERIFY(!model.addAttachment(QStringLiteral("empty"), {}));
        QCOMPARE(model.attachments().size(), size_t(1));
    }

    // Picked files are read after the pick returns, one after another: sending waits until
    // they are in; one that cannot fit next to those read before it is refused unread, and
    // one that cannot be opened is passed over.
    void composeReadsPickedFiles()
    {
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return QUrl::fromLocalFile(f.fileName());
        };
        // Two full slices and three bytes, so the last read is a short one. The changing byte
        // values make a lost or shifted byte show in the comparison.
        QByteArray one(2 * kComposeReadSlice + 3, Qt::Uninitialized);
        for (qsizetype i = 0; i < one.size(); ++i)
            one[i] = char(i * 13);
        const QByteArray two("second");
        // Sized so that together with the two readable files it passes the limit by exactly one
        // byte. On its own it would fit, so its refusal proves that the files read before it are
        // counted.
        const QUrl tooLarge = write(QStringLiteral("large.bin"),
                                    bytesOf(kMailAttachmentLimit - one.size() - two.size() + 1));
        FakeMailRepository repo;
        MailComposeViewModel model({&repo, {}}, {});
        model.setTo(QStringLiteral("ann@x.org"));
        QSignalSpy notices(&model, &MailComposeViewModel::notice);
        model.attachFile(write(QStringLiteral("one.bin"), one));
        // This file does not exist. It must neither stop the files queued behind it nor raise a
        // notice: the single notice counted below belongs to the large file.
        model.attachFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing"))));
        model.attachFile(write(QStringLiteral("two.txt"), two));
        model.attachFile(tooLarge);
        // Checked before the event loop has run again: attachFile() has just queued the files, so
        // the list is still empty and a press on send must not go out without them.
        QVERIFY(model.reading());
        QVERIFY(model.attachments().empty());
        model.send();
        QCOMPARE(repo.callCount(QStringLiteral("sendMessage")), 0);
        QTRY_VERIFY(!model.reading());
        QCOMPARE(model.attachments().size(), size_t(2));
        QCOMPARE(model.attachments()[0].filename, u"one.bin");
        QCOMPARE(model.attachments()[0].bytes, one);
        QCOMPARE(model.attachments()[1].filename, u"two.txt");
        QCOMPARE(model.attachments()[1].bytes, two);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), texts().mailAttachmentsTooLarge());
        // The earlier press was dropped and not kept for later, so it takes a new one to send, and
        // the count ends at 1.
        model.send();
        QTRY_COMPARE(repo.callCount(QStringLiteral("sendMessage")), 1);
    }

    // What goes out: trimmed recipient and subject, the body as typed, Base64 files, the reply
    // reference; blanks only send nothing; a second press while sending does nothing.
    void composeSend()
    {
        FakeMailRepository repo;
        int closed = 0;
        // The keys are those that mailReplyExtras() writes, so this is how a reply opens the
        // compose screen.
        MailComposeViewModel model({&repo, [&closed] { ++closed; }},
                                   {{QStringLiteral("replyTo"), QStringLiteral("ann@x.org")},
                                    {QStringLiteral("replySubject"), QStringLiteral("Re: Hi")},
                                    {QStringLiteral("replyMessageId"), QStringLiteral("<m@x>")}});
        QCOMPARE(model.to(), u"ann@x.org");
        model.setTo(QStringLiteral("   "));
        model.send();
        QCOMPARE(repo.callCount(QStringLiteral("sendMessage")), 0);
        QVERIFY(!model.sending());

        model.setTo(QStringLiteral("  ann@x.org, bob@y.org "));
        model.setSubject(QStringLiteral(" Re: Hi "));
        model.setBody(QStringLiteral("  body\n"));
        model.addAttachment(QStringLiteral("hi.txt"), QByteArrayLiteral("hi"));
        // Holding the answer keeps the model in its sending state. The second press comes right
        // after the first and the third once the request has reached the repository; neither may
        // add a call.
        repo.held << QStringLiteral("sendMessage");
        model.send();
        model.send();
        QTRY_COMPARE(repo.callCount(QStringLiteral("sendMessage")), 1);
        model.send();
        QCOMPARE(repo.callCount(QStringLiteral("sendMessage")), 1);
        // Trimming takes the outer blanks of the recipient line and leaves the list inside it
        // alone. The body keeps its leading spaces and its line break.
        QCOMPARE(repo.sentTo, u"ann@x.org, bob@y.org");
        QCOMPARE(repo.sentSubject, u"Re: Hi");
        QCOMPARE(repo.sentText, u"  body\n");
        QCOMPARE(repo.sentInReplyTo, std::optional<QString>(QStringLiteral("<m@x>")));
        // The two bytes of "hi" give four Base64 characters, the last of them padding.
        QCOMPARE(repo.sentAttachments,
                 (std::vector<MailOutgoingAttachment>{{QStringLiteral("hi.txt"), QStringLiteral("aGk=")}}));
        repo.release(QStringLiteral("sendMessage"));
        QTRY_COMPARE(closed, 1);
        // After a send, leaving never asks.
        QCOMPARE(model.leaveAction(), MailComposeViewModel::CloseNow);
    }

    // Files longer than one encoding slice: the slices' texts join into the whole file's
    // Base64 text.
    void composeEncodesInSlices()
    {
        FakeMailRepository repo;
        MailComposeViewModel model({&repo, {}}, {});
        model.setTo(QStringLiteral("ann@x.org"));
        // Joined slices give the Base64 text of the whole file only if every slice but the last
        // encodes a multiple of three bytes; otherwise "=" padding would land in the middle. This
        // file needs two full slices and a rest of five bytes.
        QByteArray one(2 * kComposeEncodeSlice + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < one.size(); ++i)
            one[i] = char(i * 7);
        // One byte short of a slice, for a file that ends before its first slice is full.
        const QByteArray two = one.left(kComposeEncodeSlice - 1);
        QVERIFY(model.addAttachment(QStringLiteral("one"), one));
        QVERIFY(model.addAttachment(QStringLiteral("two"), two));
        model.send();
        QTRY_COMPARE(repo.callCount(QStringLiteral("sendMessage")), 1);
        QCOMPARE(repo.sentAttachments,
                 (std::vector<MailOutgoingAttachment>{
                     {QStringLiteral("one"), QString::fromLatin1(one.toBase64())},
                     {QStringLiteral("two"), QString::fromLatin1(two.toBase64())}}));
    }

    void sendFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("limit");
        // A limit is recognised in two ways: by status 429 whatever the message says, or by the
        // message code under another status. Other failures get the general text.
        QTest::newRow("429") << 429 << "slow down" << true;
        QTest::newRow("code") << 403 << "mail_send_daily_limit" << true;
        QTest::newRow("other") << 500 << "error.general" << false;
    }
    void sendFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, limit);
        FakeMailRepository repo;
        repo.failures[QStringLiteral("sendMessage")] =
            std::make_exception_ptr(ApiException(status, message));
        int closed = 0;
        MailComposeViewModel model({&repo, [&closed] { ++closed; }},
                                   {{QStringLiteral("replyTo"), QStringLiteral("a@b")}});
        QSignalSpy notices(&model, &MailComposeViewModel::notice);
        model.send();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 limit ? texts().mailSendLimitReached() : texts().mailSendFailed());
        // After a failure the model leaves its sending state and the screen stays open, so the
        // user keeps the text and can send again.
        QVERIFY(!model.sending());
        QCOMPARE(closed, 0);
    }

    // Leaving: the recipient or files alone close at once; a subject or body asks; saving a
    // continued draft replaces it; a failed save keeps the screen with the error notice.
    void composeLeave()
    {
        FakeMailRepository repo;
        repo.message.to = QStringLiteral("d@x");
        repo.message.subject = QStringLiteral("Draft subject");
        repo.message.text = QStringLiteral("Draft text");
        int closed = 0;
        // Both models in this test add to the same "closed" counter, so the second one starts from
        // 1.
        MailComposeViewModel fresh({&repo, [&closed] { ++closed; }}, {});
        fresh.setTo(QStringLiteral("a@b"));
        fresh.addAttachment(QStringLiteral("f"), QByteArrayLiteral("x"));
        QCOMPARE(fresh.leaveAction(), MailComposeViewModel::CloseNow);
        // A subject of blanks counts as empty and does not bring up the question.
        fresh.setSubject(QStringLiteral("  "));
        QCOMPARE(fresh.leaveAction(), MailComposeViewModel::CloseNow);
        fresh.setSubject(QStringLiteral("S"));
        QCOMPARE(fresh.leaveAction(), MailComposeViewModel::AskDraft);
        fresh.saveDraftAndClose();
        QTRY_COMPARE(closed, 1);
        // A new message has no earlier draft, so no uid to replace is passed.
        QCOMPARE(repo.draftReplaceUid, std::nullopt);

        // Opened with a draft's uid and folder, the model loads the message itself. The wait for
        // the body matters: saving before it arrives would not test the loaded draft.
        MailComposeViewModel draft({&repo, [&closed] { ++closed; }},
                                   {{QStringLiteral("draftUid"), 12},
                                    {QStringLiteral("draftFolder"), QStringLiteral("Drafts")}});
        QTRY_COMPARE(draft.body(), u"Draft text");
        QCOMPARE(draft.to(), u"d@x");
        QVERIFY(repo.calls.contains(QStringLiteral("getMessage 12 Drafts")));
        repo.failures[QStringLiteral("saveDraft")] = std::make_exception_ptr(std::runtime_error("x"));
        QSignalSpy notices(&draft, &MailComposeViewModel::notice);
        draft.saveDraftAndClose();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), texts().error());
        QCOMPARE(closed, 1);
        // The uid went along with the failed attempt too, and the model must still be usable for
        // the retry below.
        QCOMPARE(repo.draftReplaceUid, std::optional<qint64>(12));
        repo.failures.clear();
        draft.saveDraftAndClose();
        QTRY_COMPARE(closed, 2);
    }

    // One check per quiet 400 ms with the trimmed lower-case text, none under three
    // characters; a stale answer is dropped; create sends what was reported free.
    void setupDebounce()
    {
        FakeClock clock;
        FakeMailRepository repo;
        repo.availability.available = true;
        int toMessenger = 0, toMailbox = 0;
        bool confirmed = false, dismissed = false;
        MailAddressSetupViewModel model({&repo, &clock, [&] { confirmed = true; },
                                         [&] { dismissed = true; }, [&] { ++toMessenger; },
                                         QStringLiteral("mail.example"), [&] { ++toMailbox; }});
        // Two characters are below the minimum of three, so even a full second of quiet brings no
        // check.
        model.setText(QStringLiteral("ab"));
        clock.advance(1000);
        QCOMPARE(repo.callCount(QStringLiteral("checkAvailability")), 0);
        // Each change starts the 400 ms again. Waiting 399 ms after each of three changes makes
        // 1197 ms in all with no check, and one more millisecond sets off a single check for the
        // last text.
        for (const char *typed : {"  Ann", "  AnnA", "  AnnA.Lee  "}) {
            model.setText(QString::fromLatin1(typed));
            clock.advance(399);
        }
        QCOMPARE(repo.callCount(QStringLiteral("checkAvailability")), 0);
        clock.advance(1);
        QCOMPARE(repo.calls, QStringList{QStringLiteral("checkAvailability anna.lee")});
        QTRY_COMPARE(model.status(), MailAddressSetupViewModel::Available);
        QVERIFY(model.canCreate());

        // An answer for an older text is dropped.
        repo.held << QStringLiteral("checkAvailability");
        model.setText(QStringLiteral("first"));
        clock.advance(400);
        model.setText(QStringLiteral("second"));
        QCOMPARE(model.status(), MailAddressSetupViewModel::None);
        // The late answer says "available", but it belongs to "first". It ends the checking state
        // and leaves both the status and canCreate() untouched.
        repo.release(QStringLiteral("checkAvailability"));
        QTRY_VERIFY(!model.checking());
        QCOMPARE(model.status(), MailAddressSetupViewModel::None);
        QVERIFY(!model.canCreate());
        // The quiet time for "second" has not passed yet, as the fake clock moves only when told
        // to. Now it does, and the new name gets a check of its own.
        clock.advance(400);
        QTRY_COMPARE(model.status(), MailAddressSetupViewModel::Available);

        // A created mailbox is where the user lands; putting it off goes to the messenger.
        model.create();
        QTRY_COMPARE(toMailbox, 1);
        QCOMPARE(toMessenger, 0);
        // The name sent is the one that was checked, not the earlier "first".
        QVERIFY(repo.calls.contains(QStringLiteral("createAccount second")));
        QVERIFY(confirmed);
        model.later();
        QVERIFY(dismissed);
        QCOMPARE(toMessenger, 1);
        QCOMPARE(toMailbox, 1);
    }

    void setupAnswers_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("status");
        // The reason is compared without regard to case, and a missing one counts as Invalid. A
        // reason the client does not know becomes Other, which is the one status here with no
        // text.
        QTest::newRow("reserved in capitals") << "RESERVED" << int(MailAddressSetupViewModel::Reserved);
        QTest::newRow("no reason") << "" << int(MailAddressSetupViewModel::Invalid);
        QTest::newRow("other reason") << "blocked" << int(MailAddressSetupViewModel::Other);
    }
    void setupAnswers()
    {
        QFETCH(QString, reason);
        QFETCH(int, status);
        FakeClock clock;
        FakeMailRepository repo;
        // An empty row leaves the reason unset, so the test covers an answer without a reason and
        // not one with an empty text.
        if (!reason.isEmpty())
            repo.availability.reason = reason;
        MailAddressSetupViewModel model({&repo, &clock, {}, {}, {}, {}});
        model.setText(QStringLiteral("name"));
        clock.advance(400);
        QTRY_COMPARE(int(model.status()), status);
        QCOMPARE(model.statusText().isEmpty(), status == MailAddressSetupViewModel::Other);
        QVERIFY(!model.canCreate());
    }

    // Only the service's refusal reads "taken"; after a server fault the name can be retried.
    void setupCreateFailures()
    {
        for (const int code : {409, 503}) {
            FakeClock clock;
            FakeMailRepository repo;
            repo.availability.available = true;
            repo.failures[QStringLiteral("createAccount")] =
                std::make_exception_ptr(ApiException(code, QStringLiteral("x")));
            int toMessenger = 0;
            MailAddressSetupViewModel model({&repo, &clock, {}, {}, [&] { ++toMessenger; }, {}});
            model.setText(QStringLiteral("name"));
            clock.advance(400);
            // create() needs a name reported free, so the check has to be answered first; the
            // prepared failure concerns createAccount alone.
            QTRY_VERIFY(model.canCreate());
            model.create();
            QTRY_VERIFY(!model.creating());
            // A 409 marks the name as taken. A 503 says nothing about the name, so the status
            // returns to Available and create can be pressed again without a new check.
            QCOMPARE(model.status(), code == 409 ? MailAddressSetupViewModel::Taken
                                                 : MailAddressSetupViewModel::Available);
            QCOMPARE(toMessenger, 0);
        }
    }

    // Create shows the password once (the list keeps none), revoke reloads; without a mailbox
    // there are no settings lines and no list request.
    void appPasswords()
    {
        FakeMailRepository repo;
        QStringList copied;
        MailAppPasswordsViewModel model({&repo, [&copied](const QString &t) { copied << t; }});
        QTRY_VERIFY(!model.loading());
        QCOMPARE(model.settingsLines(),
                 (QStringList{QStringLiteral("IMAP: imap.mail.example:993 (SSL)"),
                              QStringLiteral("SMTP: imap.mail.example:465 (SSL)"),
                              QStringLiteral("Login: me@mail.example")}));
        QSignalSpy sheet(&model, &MailAppPasswordsViewModel::passwordCreated);
        // A blank label creates nothing and the other is trimmed, so the two calls lead to one
        // password and one signal.
        model.create(QStringLiteral("   "));
        model.create(QStringLiteral(" Phone "));
        QTRY_COMPARE(sheet.size(), 1);
        QCOMPARE(sheet.at(0), (QList<QVariant>{QStringLiteral("Phone"), QStringLiteral("s3cret-pass")}));
        QCOMPARE(model.passwords().size(), 1);
        // The password travels in the signal's arguments and must not stay in the records the
        // model keeps.
        QVERIFY(!model.records().front().password);
        QVERIFY(!QVariant(model.passwords()).toString().contains(u"s3cret"));
        model.copyPassword(QStringLiteral("s3cret-pass"));
        QCOMPARE(copied, QStringList{QStringLiteral("s3cret-pass")});
        QCOMPARE(model.revokeTitle(QStringLiteral("Phone")),
                 texts().mailAppPasswordRevoke() + QStringLiteral(": Phone?"));
        // The entry disappears because the model asks for the list again after the revoke.
        model.revoke(QStringLiteral("id1"));
        QTRY_VERIFY(model.passwords().isEmpty());

        // Now the service's answer carries no password. The new entry still appears in the list,
        // but there is nothing to show, so the signal count stays at 1.
        repo.createdPassword.reset();
        model.create(QStringLiteral("Tablet"));
        QTRY_COMPARE(model.passwords().size(), 1);
        QCOMPARE(sheet.size(), 1);

        // With no account there is no server or login to write into the settings lines, and the
        // model finishes loading without asking for the list.
        FakeMailRepository none;
        none.account.reset();
        MailAppPasswordsViewModel empty({&none, {}});
        QTRY_VERIFY(!empty.loading());
        QVERIFY(empty.settingsLines().isEmpty());
        QCOMPARE(none.callCount(QStringLiteral("listAppPasswords")), 0);
    }

    // Drafts open compose without a read mark; other messages are marked read and opened with
    // the folder written form-style.
    void inboxNavigation()
    {
        FakeMailRepository repo;
        // Pages are given for these two folders; INBOX has none, which is why the model first
        // settles on Empty. Waiting for that keeps the first load apart from the folder changes
        // below.
        repo.pages[QStringLiteral("Drafts|")].items = {mailItem(12)};
        repo.pages[QStringLiteral("Archive/2024 Q1|")].items = {mailItem(5)};
        repo.folders.push_back(mailFolder(QStringLiteral("Archive/2024 Q1"), QStringLiteral("custom")));
        QList<std::pair<QString, QVariant>> pushed;
        MailInboxViewModel model({std::make_unique<MailBloc>(repo),
                                  [&pushed](const QString &l, const QVariant &e) { pushed << std::pair{l, e}; },
                                  {}});
        QTRY_COMPARE(model.view(), MailInboxViewModel::Empty);
        model.selectFolder(QStringLiteral("Drafts"));
        QTRY_COMPARE(model.messages()->rowCount(), 1);
        // A draft goes to the compose screen with its uid and folder, under the keys from which
        // MailComposeViewModel loads a draft.
        model.openMessage(12);
        QCOMPARE(pushed.last().first, u"/mail/compose");
        QCOMPARE(pushed.last().second.toMap(),
                 (QVariantMap{{QStringLiteral("draftUid"), qint64(12)},
                              {QStringLiteral("draftFolder"), QStringLiteral("Drafts")}}));
        model.selectFolder(QStringLiteral("Archive/2024 Q1"));
        QTRY_COMPARE(model.view(), MailInboxViewModel::List);
        model.openMessage(5);
        // The slash has to be escaped and the space becomes "+", or the folder would not read back
        // as one value. The repository gets the plain name, as the next check shows.
        QCOMPARE(pushed.last().first, u"/mail/5?folder=Archive%2F2024+Q1");
        QTRY_VERIFY(repo.calls.contains(QStringLiteral("setSeen 5 true Archive/2024 Q1")));
        // Checked last, after the mark for message 5 has come through, so a mark wrongly sent for
        // the draft would already be in the log.
        QCOMPARE(repo.callCount(QStringLiteral("setSeen 12")), 0);
    }
};

ORVEL_TEST(TstMailViewModels)
#include "tst_mail_view_models.moc"
