#include "core/platform/data_protector.h"
#include "core/services/device_id_service.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_desktop.h"
#include "core/utils/log_capture.h"
#include "support/fake_credential_store.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::FakeCredentialStore;
using orvel::test::TempDataDir;

namespace {

// A store whose failures a test switches on; its state outlives the service that owns it.
struct StoreState
{
    std::optional<QString> stored;
    bool failRead = false;
    bool failWrite = false;
    int writes = 0;
};

class ScriptedStore final : public DeviceIdStore
{
public:
    explicit ScriptedStore(StoreState &state) : m_state(state) {}
    std::optional<QString> read() override
    {
        if (m_state.failRead)
            throw std::runtime_error("read refused");
        return m_state.stored;
    }
    void write(const QString &id) override
    {
        ++m_state.writes;
        if (m_state.failWrite)
            throw std::runtime_error("write refused");
        m_state.stored = id;
    }

private:
    StoreState &m_state;
};

QString start(StoreState &state)
{
    DeviceIdService service(std::make_unique<ScriptedStore>(state));
    service.init();
    return service.deviceId();
}

bool isUuidV4(const QString &id)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return re.match(id).hasMatch();
}

} // namespace

class TstDeviceId : public QObject
{
    Q_OBJECT
private slots:
    // The id is made once, kept under "device_id" of the encrypted store and read back by
    // the next start.
    void createdOnceAndReused()
    {
        TempDataDir tmp;
        FakeClock clock;
        FakeCredentialStore keyring(clock);
        PlatformDataProtector protector;
        QString first;
        for (int run = 0; run < 2; ++run) {
            BoxStore store(tmp.path());
            SecureStorageDesktop storage(store, tmp.path(), keyring, protector, clock);
            QCOMPARE(orvel::test::runOnFakeClock(clock, storage.initialize()), QString());
            SecureStorageService secure(storage);
            DeviceIdService service(secure);
            QCOMPARE(service.deviceId(), QString());
            service.init();
            QVERIFY2(isUuidV4(service.deviceId()), qPrintable(service.deviceId()));
            QCOMPARE(secure.read(QStringLiteral("device_id")), service.deviceId());
            if (run == 0)
                first = service.deviceId();
            else
                QCOMPARE(service.deviceId(), first);
        }
    }

    // A stored empty text is no id: a new one replaces it.
    void storedEmptyReplaced()
    {
        StoreState state;
        state.stored = QString();
        const QString id = start(state);
        QVERIFY(isUuidV4(id));
        QCOMPARE(state.stored, id);
    }

    // A failing store leaves the run without an id (a generated id that was not kept is not
    // used), logs why, and the next start tries again.
    void storeFailure_data()
    {
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("error");
        QTest::newRow("read fails") << true << false << "read refused";
        QTest::newRow("write fails") << false << true << "write refused";
    }
    void storeFailure()
    {
        QFETCH(bool, failRead);
        QFETCH(bool, failWrite);
        QFETCH(QString, error);
        StoreState state;
        state.failRead = failRead;
        state.failWrite = failWrite;
        LogCapture logs;
        QCOMPARE(start(state), QString());
        QCOMPARE(logs.startingWith(QStringLiteral("[DeviceId]")),
                 QStringList{QStringLiteral("[DeviceId] unavailable, continuing without one: ") +
                             error});

        state.failRead = state.failWrite = false;
        const QString next = start(state);
        QVERIFY(isUuidV4(next));
        QCOMPARE(start(state), next);
    }

    // Over an encrypted store that did not open, init() does not throw and gives no id.
    void closedSecureStore()
    {
        TempDataDir tmp;
        FakeClock clock;
        FakeCredentialStore keyring(clock);
        PlatformDataProtector protector;
        BoxStore store(tmp.path());
        SecureStorageDesktop storage(store, tmp.path(), keyring, protector, clock);
        SecureStorageService secure(storage);
        DeviceIdService service(secure);
        service.init();
        QCOMPARE(service.deviceId(), QString());
    }
};

ORVEL_TEST(TstDeviceId)
#include "tst_device_id.moc"
