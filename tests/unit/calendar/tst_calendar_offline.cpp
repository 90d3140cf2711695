#include "core/platform/data_protector.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/startup_test_support.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/notes/data/notes_local_data_source.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QProcess>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

// Calendar writes made while the service is down, in a client process that is then killed.
class TstCalendarOffline : public QObject
{
    Q_OBJECT

    // The store as the client keeps it when the keyring answers nothing: its key in the key
    // file, so a second process (and this one) opens it too.
    static std::unique_ptr<SecureStorage> openStore(BoxStore &boxes, const QString &dir,
                                                    FakeClock &clock, FakeCredentialStore &keyring,
                                                    PlatformDataProtector &protector)
    {
        // Both modes are set before the store is created, so neither a read nor a write of the key
        // can succeed through the keyring.
        keyring.readMode = FakeCredentialStore::Mode::Fail;
        keyring.writeMode = FakeCredentialStore::Mode::Fail;
        auto storage = SecureStorage::create(boxes, dir, keyring, protector, clock);
        // The returned text is empty on success. Any other text gives the caller a null store,
        // which the tests check before writing to it.
        if (!runOnFakeClock(clock, storage->initialize()).isEmpty())
            return nullptr;
        return storage;
    }

    // Runs the client process in `mode` against a stopped stand-in until it reports "ready",
    // then kills it.
    static void runChildAndKill(const QString &dir, const QString &base, const QString &mode)
    {
        // A QVERIFY that fails in here returns from this function only, so the caller has to ask
        // QTest::currentTestFailed() before going on. On such an early return the QProcess
        // destructor kills the child, so it does not linger.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("orvel.*.debug=false;orvel.securestorage.warning=false"));
        child.setProcessEnvironment(env);
        // The child's stderr goes straight to the test's own, so its failure reasons show in the
        // test log, while stdout stays readable here and carries the "ready" mark.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{dir, base};
        // The child picks the notes run by a third argument equal to "notes". An empty mode adds
        // no argument and leaves it on the calendar run.
        if (!mode.isEmpty())
            args << mode;
        child.start(QStringLiteral(ORVEL_CALENDAR_OFFLINE_CHILD), args);
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Output may arrive in pieces, so it is collected over the polls. The wait also ends when
        // the child exits, so a child that fails early does not cost the full 80 seconds; the
        // check after it tells the two endings apart.
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains("ready") || child.state() == QProcess::NotRunning;
            },
            80000));
        QVERIFY2(out.contains("ready"), out.constData());
        child.kill(); // SIGKILL: nothing is flushed or closed on the way out
        QVERIFY(child.waitForFinished());
        // CrashExit shows that the child was still running when the kill came. A child that had
        // returned from main by itself would report NormalExit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

private slots:
    // Runs after every test, failed ones included, because these singletons belong to the process
    // and would carry a start link or a lock into the next test.
    void cleanup()
    {
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // An entry created and renamed with the service down survives a SIGKILL of the client:
    // after a restart with the service up, the service holds one entry with the new title.
    void writesSurviveAKillAndReplay()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        TempDataDir data;
        const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
        {
            // The block closes the store before the child opens the directory. Locals are
            // destroyed in reverse order, so the storage goes before the boxes, keyring, clock and
            // protector it was built on.
            PlatformDataProtector protector;
            FakeClock clock;
            FakeCredentialStore keyring(clock);
            BoxStore boxes(data.path());
            auto storage = openStore(boxes, data.path(), clock, keyring, protector);
            QVERIFY(storage);
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
        }
        standIn.stop();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("orvel.*.debug=false;orvel.securestorage.warning=false"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(ORVEL_CALENDAR_OFFLINE_CHILD),
                    {data.path(), standIn.baseUrl().toString()});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains("ready") || child.state() == QProcess::NotRunning;
            },
            80000));
        QVERIFY2(out.contains("ready"), out.constData());
        child.kill(); // SIGKILL: nothing is flushed or closed on the way out
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Still there after the kill: the renamed entry and its one queued creation.
        {
            // Reads the boxes straight from the directory, with no client running that could
            // refill or replay them. The block ends before the second client opens the same files.
            BoxStore boxes(data.path());
            const auto events = CalendarLocalDataSource(boxes).getAll();
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first().title, u"Final plan");
            FakeClock clock;
            const auto ops = OutboxQueue(boxes, clock).pending();
            // Two saves, one operation: the rename was folded into the creation that was still
            // waiting. A count of 2 would mean it had been queued separately.
            QCOMPARE(ops.size(), 1);
            QCOMPARE(ops.first().op, OutboxOpKind::create);
        }

        // The service is back and still knows the session.
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // Done before the client starts, so that the access token in its store is already tied to
        // u-demo when the first request arrives.
        control(standIn, 0, QStringLiteral("/tokens"),
                Json{{"userId", "u-demo"}, {"token", toStd(tokens.first)}});
        Client client({QStringLiteral("--api-base"), standIn.baseUrl().toString(),
                       QStringLiteral("--data-dir"), data.path()});
        client.keyring.readMode = FakeCredentialStore::Mode::Fail;
        client.keyring.writeMode = FakeCredentialStore::Mode::Fail;
        QVERIFY(client.startAndWait());
        const auto calendar = [&] {
            return standIn.call(0, "GET", QStringLiteral("/__control/calendar")).body;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!calendar().empty(), 30000);
        // The entry can show up on the service before the client has taken the operation off its
        // queue, so both waits are needed before the final state is read.
        QTRY_VERIFY_WITH_TIMEOUT(client.registry.get<OutboxQueue>().pending().isEmpty(), 30000);
        const Json held = calendar();
        QCOMPARE(held.size(), size_t(1));
        QCOMPARE(toQString(held[0]["title"]), u"Final plan");
        // Each comparison adds 0 or 1. The requests are counted as well as the entries, since a
        // creation sent twice could still leave a single entry on the service.
        int creates = 0;
        for (const Json &r : recorded(standIn, 0, QStringLiteral("/calendar")))
            creates += r.value("method", "") == "POST";
        QCOMPARE(creates, 1);
    }

    // Notes created, edited and deleted and a request accepted with the service down survive
    // a SIGKILL: after a restart with the service up it holds exactly the two kept notes and
    // the accepted request, and no sync mark is left.
    void notesAndContactsSurviveAKill()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        TempDataDir data;
        const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
        {
            PlatformDataProtector protector;
            FakeClock clock;
            FakeCredentialStore keyring(clock);
            BoxStore boxes(data.path());
            auto storage = openStore(boxes, data.path(), clock, keyring, protector);
            QVERIFY(storage);
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            // The child looks for the tile of u3 and accepts it, so the contact has to be stored
            // as incoming. Its request id cr1 is the one registered with the service after the
            // restart.
            ContactItemEntity carol;
            carol.userId = QStringLiteral("u3");
            carol.name = QStringLiteral("Carol");
            carol.status = ContactStatus::incoming;
            carol.requestId = QStringLiteral("cr1");
            ContactsLocalDataSource(boxes).upsert(carol);
        }
        standIn.stop();
        runChildAndKill(data.path(), standIn.baseUrl().toString(), QStringLiteral("notes"));
        // Stops here if a check inside the helper failed, since the rest relies on the child's
        // writes.
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        control(standIn, 0, QStringLiteral("/tokens"),
                Json{{"userId", "u-demo"}, {"token", toStd(tokens.first)}});
        // The request has to exist on the service before the client starts, or the replayed
        // acceptance of cr1 would have nothing to refer to.
        control(standIn, 0, QStringLiteral("/contact-requests"),
                Json{{"id", "cr1"}, {"senderId", "u3"}, {"senderName", "Carol"}});
        Client client({QStringLiteral("--api-base"), standIn.baseUrl().toString(),
                       QStringLiteral("--data-dir"), data.path()});
        client.keyring.readMode = FakeCredentialStore::Mode::Fail;
        client.keyring.writeMode = FakeCredentialStore::Mode::Fail;
        QVERIFY(client.startAndWait());
        QTRY_VERIFY_WITH_TIMEOUT(client.registry.get<OutboxQueue>().pending().isEmpty(), 30000);
        QStringList titles;
        for (const Json &n : standIn.call(0, "GET", QStringLiteral("/__control/notes")).body)
            titles << toQString(n["title"]);
        // Sorted so that the order in which the service lists the notes does not matter. Of the
        // three created, Temp was deleted and Old became New, which leaves Keep and New.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Keep", "New"}));
        QCOMPARE(toQString(standIn.call(0, "GET", QStringLiteral("/__control/contact-requests")).body["cr1"]),
                 u"accepted");
        for (const NoteEntity &n : client.registry.get<NotesLocalDataSource>().getAll())
            QVERIFY2(!n.localPending, qPrintable(n.title));
        const auto carol = client.registry.get<ContactsLocalDataSource>().getById(QStringLiteral("u3"));
        QVERIFY(carol);
        QVERIFY(!carol->localPending);
        // Carol was seeded without a conversation id, so a value here was filled in after the
        // seeding.
        QVERIFY(carol->conversationId);
    }
};

ORVEL_TEST(TstCalendarOffline)
#include "tst_calendar_offline.moc"
