/*
 * Checks how contacts' device keys are fetched, verified, stored and turned into reachability. The
 * first class works on the persistent and in-memory stores, the eligibility watcher and the status
 * state directly, with hand-made certificates and signals emitted by the test. The second runs the
 * sync service over HTTP against a StandIn server: a test registers devices there, fetches a
 * contact's keys through Sync, and then reads the stores and the log. Its last test compares the
 * bytes a certificate's signature covers with those the server computes for the same fields.
 */
#include "core/api/http_client.h"
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/device_key_sync.h"
#include "features/mesh/data/mesh_peer_eligibility_watcher.h"
#include "features/mesh/data/mesh_status.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/mesh/data/protocol/device_cert.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

// Repeats one character 32 times, so a key is recognisable by its first two hex digits: 'a' gives
// 61, '1' gives 31.
PeerId key(char fill)
{
    return PeerId(QByteArray(32, fill));
}

// The signature is a dummy and the expiry lies one millisecond after the 1970 epoch, yet the
// stores are expected to accept the result: checking a certificate is up to the caller.
// devicePkText replaces the text of the device key where a test wants to choose it.
DeviceCert certFor(const PeerId &device, const QString &devicePkText = {})
{
    DeviceCert c;
    c.devicePk = devicePkText.isEmpty() ? device.toHex() : devicePkText;
    c.userId = QStringLiteral("u");
    c.userPk = key('u').toHex();
    c.algorithm = QStringLiteral("ed25519");
    c.validUntilEpochMs = 1;
    c.signature = QStringLiteral("00");
    return c;
}

// The persistent store on a fresh box file.
struct Stores
{
    // The order matters: the box files live in the directory and the store works on the boxes, so
    // destruction in reverse releases the store first.
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    std::unique_ptr<HiveContactKeyStore> store;
    Stores()
    {
        // Opening is a coroutine, so its result is handed out through a reference while runToEnd
        // drives it to the end. The store is set once the constructor returns.
        auto open = [](BoxStore &b, std::unique_ptr<HiveContactKeyStore> &out) -> QCoro::Task<> {
            out = co_await HiveContactKeyStore::open(b);
        };
        runToEnd(open(boxes, store));
    }
};

class Bearer final : public Interceptor
{
public:
    explicit Bearer(QString token) : m_token(std::move(token)) {}
    QCoro::Task<> onRequest(HttpRequest &request) override
    {
        // Adds the token to each request that passes through; a token the server did not issue
        // leads to the refusal tested further down.
        setHeader(request.headers, QByteArrayLiteral("Authorization"), ("Bearer " + m_token).toUtf8());
        co_return;
    }

private:
    QString m_token;
};

QString pairsText(const QList<std::pair<QString, PeerId>> &pairs)
{
    // Shows a mapping as id=first two hex digits, for example u1=61 for key('a').
    QStringList out;
    for (const auto &[id, k] : pairs)
        out << id + u'=' + k.toHex().left(2);
    return out.join(u' ');
}

} // namespace

class TstMeshContactKeys : public QObject
{
    Q_OBJECT

private slots:
    // A second key for a user id replacing the first, or an id holding ":" read back cut.
    void userIdMappings()
    {
        Stores s;
        s.store->putContactUserIdMapping(QStringLiteral("u1"), key('a'));
        s.store->putContactUserIdMapping(QStringLiteral("u1"), key('b'));
        s.store->putContactUserIdMapping(QStringLiteral("team:7"), key('c'));
        // Putting the first key again makes it the current one. key('b') is not lost but stays in
        // an entry of its own, whose name ends in the key's hex.
        s.store->putContactUserIdMapping(QStringLiteral("u1"), key('a'));
        QCOMPARE(s.store->userKeyForContactUserId(QStringLiteral("u1")), key('a'));
        QCOMPARE(s.store->userPkForContactUserId(QStringLiteral("u1")), key('a').toBytes());
        QVERIFY(s.store->box().contains("userIdAlt:u1:" + key('b').toHex()));
        // The id team:7 comes back whole although ':' also separates the parts of the box keys. u1
        // is listed once for each distinct key, so the repeated put added no third pair.
        QCOMPARE(pairsText(s.store->allUserIdMappings()), u"team:7=63 u1=61 u1=62");
        // Text that is not a key reads as no mapping, the same answer an unknown user gets.
        s.store->box().put(QStringLiteral("userId:bad"), Json("not hex"));
        QCOMPARE(s.store->userKeyForContactUserId(QStringLiteral("bad")), std::nullopt);
        QCOMPARE(s.store->userKeyForContactUserId(QStringLiteral("nobody")), std::nullopt);
    }

    // Devices listed under a user they moved away from, an upper-case key missed, a damaged
    // entry breaking the list, or anything left after clear.
    void certificates()
    {
        Stores s;
        const PeerId d1 = key('1'), d2 = key('2');
        s.store->addContactCerts({certFor(d1, d1.toHex().toUpper()), certFor(d2)}, key('u'));
        // Listing devices has to pass over an entry that does not parse and still return the
        // others.
        s.store->box().put(QStringLiteral("zz"), Json("{not json"));
        QCOMPARE(s.store->devicesFor(key('u')), (QList<PeerId>{d1, d2}));
        // A device belongs to one user at a time: adding d2 under 'v' takes it away from 'u'.
        s.store->addContactCerts({certFor(d2)}, key('v'));
        QCOMPARE(s.store->devicesFor(key('u')), QList<PeerId>{d1});
        QCOMPARE(s.store->devicesFor(key('v').toBytes()), QList<QByteArray>{d2.toBytes()});
        QCOMPARE(s.store->lookupUserByDevice(d1), key('u'));
        QCOMPARE(s.store->lookupUserByDevice(key('9')), std::nullopt);
        // Parses as JSON but is a list and not a certificate. Unlike the listing above, a direct
        // lookup reports the damage by throwing.
        s.store->box().put(key('8').toHex(), Json("[]"));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, s.store->lookupUserByDevice(key('8')));

        s.store->putContactUserIdMapping(QStringLiteral("u1"), key('u'));
        s.store->clear();
        QVERIFY(s.store->devicesFor(key('u')).isEmpty());
        QCOMPARE(s.store->lookupUserByDevice(d1), std::nullopt);
        QCOMPARE(s.store->userKeyForContactUserId(QStringLiteral("u1")), std::nullopt);
        QVERIFY(s.store->allUserIdMappings().isEmpty());
    }

    // A device that changed users still served under the old one.
    void inMemoryStore()
    {
        ContactKeyStore memory;
        memory.addContact(key('u'), {key('1'), key('2')});
        // Moves device 2 from 'u' to 'v'. The device stays known, so contains still holds for it,
        // but only 'v' may list it.
        memory.addContact(key('v'), {key('2')});
        QVERIFY(memory.contains(key('1')) && memory.contains(key('2')));
        QCOMPARE(memory.devicesOf(key('u')), QSet<PeerId>{key('1')});
        QCOMPARE(memory.userOf(key('2')), key('v'));
        QVERIFY(!memory.contains(key('3')));
    }

    // A contact reported reachable twice, or for a device of nobody known, or never lost.
    void eligibilityWatcher()
    {
        Stores s;
        s.store->addContactCerts({certFor(key('1')), certFor(key('2'))}, key('u'));
        s.store->addContactCerts({certFor(key('3'))}, key('w')); // no user id mapping
        s.store->putContactUserIdMapping(QStringLiteral("c1"), key('u'));
        MeshTransportDesktopStub transport;
        MeshPeerEligibilityWatcher watcher(transport, *s.store);
        QSignalSpy spy(&watcher, &MeshPeerEligibilityWatcher::eligibilityChanged);
        watcher.start();
        // A second start must not connect the watcher again, or each signal would be handled
        // twice.
        watcher.start();
        // The first '1' makes c1 reachable. The repeated '1' and the second device '2' change
        // nothing about that, and '3' belongs to a user without an id to report, so four
        // discoveries give one signal.
        for (const char d : {'1', '1', '2', '3'})
            emit transport.discoveries(PeerDiscovered{key(d)});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0), (QVariantList{QStringLiteral("c1"), true}));
        // c1 still has device 2, so losing device 1 is not announced; only the loss of 2 below
        // makes it unreachable. Device 1 was discovered twice, yet one loss removes it, so devices
        // are tracked as a set and not counted.
        emit transport.losses(PeerLost{key('1')});
        emit transport.losses(PeerLost{key('3')});
        QCOMPARE(spy.size(), 1);
        emit transport.losses(PeerLost{key('2')});
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1), (QVariantList{QStringLiteral("c1"), false}));
    }

    // A repeated state announced again, or equal maps told apart by their order.
    void status()
    {
        MeshTransportDesktopStub transport;
        // Stands in for both lookups the bloc takes and finds nothing, so no participant can be
        // reported visible at the end.
        const auto none = [](const QByteArray &) -> std::optional<QString> { return {}; };
        MeshStatusBloc bloc(none, none, transport);
        QSignalSpy spy(&bloc, &MeshStatusBloc::stateChanged);
        bloc.markRunning(true);
        // Repeats the current state, which must not emit; true, true, false therefore gives two
        // signals.
        bloc.markRunning(true);
        QCOMPARE(spy.size(), 1);
        QVERIFY(bloc.isRunning());
        bloc.markRunning(false);
        QCOMPARE(spy.size(), 2);

        MeshStatus first;
        MeshStatus second;
        // Both maps get the same 50 pairs, one counting up and one counting down. The iteration
        // order of a hash map may depend on the order of insertion, so neither equality nor hash
        // may rely on it.
        for (int i = 0; i < 50; ++i)
            first.visibilityByContactUserId.insert(QString::number(i), i % 3 == 0);
        for (int i = 49; i >= 0; --i)
            second.visibilityByContactUserId.insert(QString::number(i), i % 3 == 0);
        QCOMPARE(first, second);
        QCOMPARE(first.hash(), second.hash());
        // 0 is divisible by 3, so this entry was true; changing it alone must break equality, and
        // for this pair the hash as well.
        second.visibilityByContactUserId[QStringLiteral("0")] = false;
        QVERIFY(!(first == second));
        QVERIFY(first.hash() != second.hash());
        QCOMPARE(first.copyWith(std::nullopt, 3).peerCount, 3);
        QVERIFY(bloc.visibleParticipantsOf({QStringLiteral("x")}).isEmpty());
    }
};

class TstMeshKeySync : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Issued anew by init for each test.
    QString m_token;

    // Registers a device on the server and returns the certificate made for it. The variant
    // selects what kind that is: signed, legacy or one of the faulty forms. It has to be called
    // before the fetch that is meant to see the device.
    Json addDevice(const QString &userId, const PeerId &device, const QString &variant)
    {
        const StandIn::Reply r = m_standIn.call(
            0, "POST", QStringLiteral("/__control/mesh/devices"),
            Json{{"userId", toStd(userId)}, {"devicePk", toStd(device.toHex())},
                 {"variant", toStd(variant)}});
        return r.body;
    }

    struct Sync
    {
        // Declared in order of use: api refers to client, and sync refers to api, both stores and
        // the clock, so sync must stay last.
        HttpClient client;
        Stores stores;
        ContactKeyStore memory;
        FakeClock clock{QDateTime::currentDateTimeUtc()};
        DeviceKeysApiClient api{client};
        DeviceKeySyncService sync{api,          *stores.store,     memory,
                                  MeshStaticKey::generate(), QStringLiteral("me"), clock};
        static HttpClientOptions options(const QUrl &base)
        {
            HttpClientOptions o;
            o.baseUrl = base.toString();
            return o;
        }
        // The interceptor is added here so that it is in place before the first fetch.
        Sync(const QUrl &base, const QString &token) : client(options(base))
        {
            client.addInterceptor(std::make_shared<Bearer>(token));
        }
        // Returns the error text of the finished task; an empty string means success.
        QString fetch(const QString &id) { return runToEnd(sync.fetchContactKeys(id)); }
    };

private slots:
    void initTestCase()
    {
        // One server serves the whole class. If it does not start, QTest runs none of the tests.
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        // QTest calls init before every test function and every data row, so what one row
        // registered is not left for the next.
        m_standIn.reset(0);
        m_token = m_standIn.issueToken(0, QStringLiteral("me"));
    }

    // Certificates accepted that should not be (expired, someone else's, forged), signed ones
    // refused because of the server's key order, or mappings written per certificate.
    void variants_data()
    {
        QTest::addColumn<QStringList>("variants");
        QTest::addColumn<QString>("done"); // "" for an empty answer
        QTest::addColumn<int>("served");   // devices mirrored into memory
        QTest::addColumn<int>("stored");   // certificate entries in the box
        QTest::addColumn<int>("mappings");
        // Both certificates are stored, but only the verified one is mirrored into memory. The
        // mapping is written once for the contact, hence the counts 1, 2 and 1.
        QTest::newRow("legacy and signed")
            << QStringList{"legacy", "signed"} << "verified=1 legacy=1" << 1 << 2 << 1;
        QTest::newRow("two signed, one user")
            << QStringList{"signed", "signed"} << "verified=2 legacy=0" << 2 << 2 << 1;
        QTest::newRow("expired") << QStringList{"expired"} << "verified=0 legacy=0" << 0 << 0 << 0;
        QTest::newRow("other user")
            << QStringList{"otherUser"} << "verified=0 legacy=0" << 0 << 0 << 0;
        QTest::newRow("bad signature")
            << QStringList{"badSignature"} << "verified=0 legacy=0" << 0 << 0 << 0;
        // The fields arrive in another order and the signature must still hold, because it covers
        // a fixed form and not the text as received.
        QTest::newRow("reordered keys")
            << QStringList{"reordered"} << "verified=1 legacy=0" << 1 << 1 << 1;
        QTest::newRow("empty answer") << QStringList{} << "" << 0 << 0 << 0;
    }
    void variants()
    {
        QFETCH(QStringList, variants);
        QFETCH(QString, done);
        QFETCH(int, served);
        QFETCH(int, stored);
        QFETCH(int, mappings);
        // Slash, space and ü all need percent-encoding; a bare slash would split the id into two
        // path segments.
        const QString contact = QStringLiteral("c/1 ü"); // travels as one path segment
        QList<PeerId> devices;
        for (int i = 0; i < variants.size(); ++i) {
            devices << MeshStaticKey::generate().peerId();
            addDevice(contact, devices.last(), variants.at(i));
        }
        Sync s(m_standIn.baseUrl(), m_token);
        LogCapture logs;
        // Refused certificates do not make the fetch fail. They show up only in the counts and the
        // log.
        QCOMPARE(s.fetch(contact), QString());
        int mirrored = 0;
        for (const PeerId &d : devices)
            mirrored += s.memory.contains(d);
        QCOMPARE(mirrored, served);
        int entries = 0;
        // Certificates and mappings share one box. The prefix userId also matches userIdAlt, so
        // what is left to count are the certificates.
        for (const auto &[k, v] : s.stores.store->box().entries())
            entries += !k.startsWith(QStringLiteral("userId"));
        QCOMPARE(entries, stored);
        QCOMPARE(s.stores.store->allUserIdMappings().size(), mappings);
        if (done.isEmpty()) {
            QVERIFY(logs.contains("[mesh-sync] no keys for " + contact));
        } else {
            // The list is compared as a whole, so there must be exactly one closing line, with
            // both counts right.
            QCOMPARE(logs.startingWith(QStringLiteral("[mesh-sync] fetchContactKeys(") + contact +
                                       ") DONE"),
                     QStringList{"[mesh-sync] fetchContactKeys(" + contact + ") DONE — " + done});
        }
        // The warning belongs to an answer whose certificates all failed; an empty answer logs its
        // own line, checked above.
        if (served == 0 && !done.isEmpty() && !variants.contains(QStringLiteral("legacy")))
            QVERIFY(logs.contains("[mesh-sync] WARNING: no verified cert for " + contact +
                                  " — no userId mapping written"));
    }

    // A legacy certificate overwriting the signed one of the same device (its user key would
    // become the placeholder and the device would drop out of the contact's devices).
    void legacyAfterSignedReplacesNothing()
    {
        const PeerId device = MeshStaticKey::generate().peerId();
        // The signed certificate is registered first, and its user key is kept as the owner
        // expected after the legacy one arrives.
        const Json signedCert = addDevice(QStringLiteral("c2"), device, QStringLiteral("signed"));
        addDevice(QStringLiteral("c2"), device, QStringLiteral("legacy"));
        Sync s(m_standIn.baseUrl(), m_token);
        QCOMPARE(s.fetch(QStringLiteral("c2")), QString());
        const PeerId userPk = PeerId::fromHex(toQString(signedCert["userPk"].get<std::string>()));
        QCOMPARE(s.stores.store->lookupUserByDevice(device), userPk);
        QCOMPARE(s.stores.store->devicesFor(userPk), QList<PeerId>{device});
        // A second sync changes nothing either.
        QCOMPARE(s.fetch(QStringLiteral("c2")), QString());
        QCOMPARE(s.stores.store->lookupUserByDevice(device), userPk);
    }

    // Without a token the service refuses; the caller hears of it.
    void refusedFetchReachesCaller()
    {
        Sync s(m_standIn.baseUrl(), QStringLiteral("wrong"));
        // The refusal reaches the caller as a non-empty error text and is not swallowed.
        QVERIFY(!s.fetch(QStringLiteral("c3")).isEmpty());
    }

    // The client's signed form differing from what a signer writes for the same fields.
    void signedFormMatchesStandIn_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("quotes and backslash") << QStringLiteral("a\"b\\c/d") << false;
        // JSON has short escapes for \b, \t, \n, \f and \r but not for 0x01 and 0x1f, and does not
        // require one for 0x7f, so all three cases must match.
        QTest::newRow("control characters")
            << QString::fromUtf8("\x01\x1f\b\t\n\f\r\x7f") << false;
        // These take two, three and four bytes in UTF-8, and the last is a surrogate pair in a
        // QString.
        QTest::newRow("non-ASCII") << QString::fromUtf8("ü€😀") << false;
        // None of the three forms a pair: the first high surrogate is followed by x, and the low
        // one comes before a high one.
        QTest::newRow("unpaired surrogates")
            << (QString(QChar(0xD800)) + u'x' + QChar(0xDC00) + QChar(0xDBFF)) << false;
        QTest::newRow("legacy") << QStringLiteral("plain") << true;
    }
    void signedFormMatchesStandIn()
    {
        QFETCH(QString, value);
        QFETCH(bool, legacy);
        DeviceCert c;
        c.algorithm = value;
        // The value ends one field and is followed by "!" in another, so a trailing unpaired
        // surrogate is tried both at the end of a text and before another character.
        c.devicePk = QStringLiteral("ab") + value;
        c.userId = value + QStringLiteral("!");
        if (!legacy)
            c.userPk = value;
        c.validUntilEpochMs = 1767610800123;
        // Sends each text as a list of UTF-16 code units, so "ab" becomes [97,98]. Unpaired
        // surrogates have no valid UTF-8 form and would not survive being sent as plain JSON
        // strings.
        const auto units = [](const QString &text) {
            Json list = Json::array();
            for (const QChar ch : text)
                list.push_back(int(ch.unicode()));
            return list;
        };
        Json fields{{"algorithm", units(c.algorithm)},
                    {"devicePk", units(c.devicePk)},
                    {"userId", units(c.userId)},
                    {"validUntilEpochMs", c.validUntilEpochMs}};
        // A legacy certificate has no user key, and the field must then be missing from the signed
        // form, not empty.
        if (c.userPk)
            fields["userPk"] = units(*c.userPk);
        const StandIn::Reply r = m_standIn.call(0, "POST", QStringLiteral("/__control/mesh/signed-form"),
                                                Json{{"fields", fields}});
        QCOMPARE(r.status, 200);
        // Compared as hex, so that a difference in control characters or encoding is visible in
        // the failure message.
        QCOMPARE(QString::fromLatin1(c.signedForm().toHex()),
                 toQString(r.body["hex"].get<std::string>()));
    }
};

ORVEL_TEST(TstMeshContactKeys)
ORVEL_TEST(TstMeshKeySync)
#include "tst_mesh_keys.moc"
