#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/mail/fake_mail_repository.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

MailPage page(std::initializer_list<qint64> uids, std::optional<qint64> cursor = std::nullopt)
{
    MailPage p;
    for (qint64 uid : uids)
        p.items.push_back(mailItem(uid));
    p.nextCursor = cursor;
    return p;
}

std::vector<qint64> uids(const MailState &s)
{
    std::vector<qint64> out;
    for (const auto &i : s.items)
        out.push_back(i.uid);
    return out;
}

} // namespace

class TstMailBloc : public QObject
{
    Q_OBJECT

private slots:
    // The full load: account, first page, folders and unread count; failed folders keep the
    // old ones with a debug line; only the mailbox look-up's 404 or code means "no mailbox".
    void fullLoad_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withCode");
        QTest::addColumn<bool>("noAccount");
        QTest::addColumn<QString>("error");
        QTest::newRow("all well") << "" << 0 << false << false << "";
        QTest::newRow("account 404") << "getAccount" << 404 << false << true << "";
        QTest::newRow("account code") << "getAccount" << 400 << true << true << "";
        QTest::newRow("account 500") << "getAccount" << 500 << false << false << "boom";
        QTest::newRow("list 404") << "getMessages" << 404 << false << false << "boom";
        QTest::newRow("folders fail") << "getFolders" << 500 << false << false << "";
    }
    void fullLoad()
    {
        QFETCH(QString, failing);
        QFETCH(int, status);
        QFETCH(bool, withCode);
        QFETCH(bool, noAccount);
        QFETCH(QString, error);
        FakeMailRepository repo;
        repo.pages[QStringLiteral("INBOX|")] = page({5, 4}, 4);
        if (!failing.isEmpty())
            repo.failures[failing] = std::make_exception_ptr(ApiException(
                status, QStringLiteral("boom"),
                withCode ? std::optional<Json>(Json{{"code", "mail_account_not_found"}})
                         : std::nullopt));
        LogCapture log;
        MailBloc bloc(repo);
        bloc.add(MailInboxRequested{});
        const MailState &s = bloc.state();
        QTRY_VERIFY(!s.isLoading);
        QCOMPARE(s.noAccount, noAccount);
        QCOMPARE(s.error.value_or(QString()), error);
        const bool listed = failing.isEmpty() || failing == u"getFolders";
        QCOMPARE(uids(s), (listed ? std::vector<qint64>{5, 4} : std::vector<qint64>{}));
        QCOMPARE(s.nextCursor, listed ? std::optional<qint64>(4) : std::nullopt);
        QCOMPARE(s.unread, failing.isEmpty() ? 3 : 0);
        QCOMPARE(s.folders.size(), failing.isEmpty() ? size_t(3) : size_t(0));
        QCOMPARE(log.contains(QStringLiteral("[MailBloc] getFolders failed: ")),
                 failing == u"getFolders");
    }

    // Picking A then B before A's list arrives shows only B; A's late answer changes nothing.
    void folderRace()
    {
        for (const bool aFails : {false, true}) {
            FakeMailRepository repo;
            repo.pages[QStringLiteral("A|")] = page({1});
            repo.pages[QStringLiteral("B|")] = page({2}, 1);
            MailBloc bloc(repo);
            repo.held << QStringLiteral("getMessages");
            bloc.add(MailFolderSelected{QStringLiteral("A")});
            bloc.add(MailFolderSelected{QStringLiteral("B")});
            if (aFails)
                repo.failures[QStringLiteral("getMessages")] =
                    std::make_exception_ptr(std::runtime_error("late"));
            QCOMPARE(bloc.state().currentFolder, u"B");
            repo.release(QStringLiteral("getMessages"));
            QCoreApplication::processEvents();
            if (!aFails)
                QCOMPARE(uids(bloc.state()), std::vector<qint64>{2});
            else
                QCOMPARE(bloc.state().error, std::optional<QString>(QStringLiteral("late")));
            QCOMPARE(bloc.state().currentFolder, u"B");
            QVERIFY(!bloc.state().isLoading);
        }
    }

    // A refused delete puts the message back at its index, clamped to the list's length.
    void deleteRollback()
    {
        FakeMailRepository repo;
        repo.pages[QStringLiteral("INBOX|")] = page({9, 8, 7, 6});
        MailBloc bloc(repo);
        bloc.add(MailInboxRequested{});
        QTRY_COMPARE(bloc.state().items.size(), size_t(4));
        repo.held << QStringLiteral("deleteMessage");
        repo.failures[QStringLiteral("deleteMessage")] =
            std::make_exception_ptr(std::runtime_error("refused"));
        bloc.add(MailDeleteRequested{7}); // index 2
        bloc.add(MailDeleteRequested{9});
        bloc.add(MailDeleteRequested{8});
        QCOMPARE(uids(bloc.state()), std::vector<qint64>{6});
        bloc.add(MailDeleteRequested{42}); // not listed: nothing is sent
        QCOMPARE(repo.callCount(QStringLiteral("deleteMessage")), 3);
        repo.release(QStringLiteral("deleteMessage"));
        QTRY_COMPARE(bloc.state().items.size(), size_t(4));
        // 7 went back to the end of a one-row list (index 2 clamped to 1), then 9 and 8 each
        // to the front, where they were when they left.
        QCOMPARE(uids(bloc.state()), (std::vector<qint64>{8, 9, 6, 7}));
        QCOMPARE(bloc.state().error, std::optional<QString>(QStringLiteral("refused")));
    }

    // Paging: ignored while a load or another page runs or without a cursor; a page of a
    // folder left meanwhile is dropped and the flag cleared.
    void paging()
    {
        FakeMailRepository repo;
        repo.pages[QStringLiteral("INBOX|")] = page({9, 8}, 8);
        repo.pages[QStringLiteral("INBOX|8")] = page({7});
        repo.pages[QStringLiteral("Work|")] = page({3});
        MailBloc bloc(repo);
        repo.held << QStringLiteral("getMessages");
        bloc.add(MailInboxRequested{});
        bloc.add(MailLoadMoreRequested{}); // during the full load
        repo.release(QStringLiteral("getMessages"));
        QTRY_VERIFY(!bloc.state().isLoading);
        QCOMPARE(repo.callCount(QStringLiteral("getMessages")), 1);

        repo.held << QStringLiteral("getMessages");
        bloc.add(MailLoadMoreRequested{});
        bloc.add(MailLoadMoreRequested{}); // while a page loads
        QVERIFY(bloc.state().isLoadingMore);
        repo.release(QStringLiteral("getMessages"));
        QTRY_VERIFY(!bloc.state().isLoadingMore);
        QCOMPARE(uids(bloc.state()), (std::vector<qint64>{9, 8, 7}));
        QVERIFY(!bloc.state().nextCursor);
        bloc.add(MailLoadMoreRequested{}); // no cursor left
        QCOMPARE(repo.callCount(QStringLiteral("getMessages")), 2);

        // A late page of the inbox must not join "Work".
        repo.pages[QStringLiteral("INBOX|")] = page({9, 8}, 8);
        bloc.add(MailInboxRequested{});
        QTRY_VERIFY(bloc.state().nextCursor.has_value());
        repo.held << QStringLiteral("getMessages");
        bloc.add(MailLoadMoreRequested{});
        repo.held.remove(QStringLiteral("getMessages"));
        bloc.add(MailFolderSelected{QStringLiteral("Work")});
        QTRY_COMPARE(uids(bloc.state()), std::vector<qint64>{3});
        repo.release(QStringLiteral("getMessages"));
        QTRY_VERIFY(!bloc.state().isLoadingMore);
        QCOMPARE(uids(bloc.state()), std::vector<qint64>{3});
    }

    // Read marks stay after a failed call; folder creation and deletion reload the folders,
    // and deleting the current one goes back to "INBOX".
    void marksAndFolders()
    {
        FakeMailRepository repo;
        repo.pages[QStringLiteral("INBOX|")] = page({9});
        repo.pages[QStringLiteral("Work|")] = page({3});
        repo.failures[QStringLiteral("setSeen")] = std::make_exception_ptr(std::runtime_error("x"));
        MailBloc bloc(repo);
        bloc.add(MailInboxRequested{});
        QTRY_COMPARE(bloc.state().items.size(), size_t(1));
        bloc.add(MailMarkSeenRequested{9, true});
        QTRY_COMPARE(repo.callCount(QStringLiteral("setSeen 9 true INBOX")), 1);
        QVERIFY(bloc.state().items.front().seen);
        QVERIFY(!bloc.state().error);

        bloc.add(MailFolderCreated{QStringLiteral("New")});
        QTRY_COMPARE(bloc.state().folders.size(), size_t(4));
        bloc.add(MailFolderSelected{QStringLiteral("Work")});
        QTRY_COMPARE(uids(bloc.state()), std::vector<qint64>{3});
        bloc.add(MailFolderDeleted{QStringLiteral("Work")});
        QTRY_COMPARE(bloc.state().currentFolder, u"INBOX");
        QTRY_COMPARE(uids(bloc.state()), std::vector<qint64>{9});
        QCOMPARE(bloc.state().folders.size(), size_t(3));

        repo.folders = {mailFolder(QStringLiteral("X"), QStringLiteral("custom"), 5)};
        QCOMPARE(mailInboxUnseen(repo.folders), 0);
    }
};

ORVEL_TEST(TstMailBloc)
#include "tst_mail_bloc.moc"
