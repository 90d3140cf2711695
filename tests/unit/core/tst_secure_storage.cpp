#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_codec.h"
#include "core/storage/secure_storage_desktop.h"
#include "core/utils/log_capture.h"
#include "support/fake_credential_store.h"
#include "support/faulty_disk.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::FakeCredentialStore;
using orvel::test::TempDataDir;

namespace {

const QString kUserId = QStringLiteral("user_id");

// One installation: a data directory, its box database, keyring and key file.
struct Install
{
    TempDataDir tmp;
    QString dir = tmp.path() + QStringLiteral("/support");
    FakeClock clock;
    FakeCredentialStore keyring{clock};
    PlatformDataProtector protector;
    std::unique_ptr<BoxStore> store;
    std::unique_ptr<SecureStorageDesktop> storage;

    Install() { open(); }
    void open()
    {
        store = std::make_unique<BoxStore>(dir);
        storage = std::make_unique<SecureStorageDesktop>(*store, dir, keyring, protector, clock);
    }
    void close()
    {
        storage.reset();
        store.reset();
    }
    QString init() { return orvel::test::runOnFakeClock(clock, storage->initialize()); }
    QString keyFile() const { return dir + QStringLiteral("/.secure_box_v2.key"); }

    void seedBox(const QByteArray &key, const std::map<QString, QString> &entries)
    {
        close();
        {
            BoxStore s(dir);
            Box &b = s.box(SecureStorageDesktop::kBoxName, std::make_shared<AesGcmBoxCodec>(key));
            for (const auto &[k, v] : entries)
                b.put(k, Json(toStd(v)));
        }
        open();
    }
    void writeKeyFile(const QByteArray &content) const
    {
        QFile f(keyFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray readKeyFile() const
    {
        QFile f(keyFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The key in the protected key file; nullopt when the file is absent, still in the plain
    // form, or not ours.
    std::optional<QByteArray> protectedFileKey()
    {
        const auto blob = QByteArray::fromBase64Encoding(readKeyFile().trimmed(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (!blob || blob.decoded.size() == 32)
            return std::nullopt;
        return protector.unprotect(blob.decoded);
    }
    std::optional<QByteArray> keyringKey() const
    {
        const auto it = keyring.entries.find(SecureStorageDesktop::kCredentialKey);
        if (it == keyring.entries.end())
            return std::nullopt;
        return QByteArray::fromBase64(it->second.toLatin1());
    }
    // Tables whose name starts with `prefix` (without the "box_" of the store).
    QStringList boxesStartingWith(const QString &prefix) const
    {
        QStringList out;
        const QString name = QStringLiteral("raw_%1").arg(quintptr(this), 0, 16);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir + QStringLiteral("/boxes.sqlite"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
                while (q.next())
                    if (q.value(0).toString().startsWith(QStringLiteral("box_") + prefix))
                        out << q.value(0).toString().mid(4);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }
};

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The key that seals the opened box's check entry, out of `candidates`.
std::optional<QByteArray> sealingKey(BoxStore &store, const QList<QByteArray> &candidates)
{
    const auto raw = store.readRaw(SecureStorageDesktop::kBoxName);
    const auto it = raw.find(SecureStorageDesktop::kCheckKey);
    if (it == raw.end())
        return std::nullopt;
    for (const QByteArray &k : candidates)
        if (k.size() == 32 && AesGcmBoxCodec(k).opens(it->first, it->second))
            return k;
    return std::nullopt;
}

enum class Keyring { Value, NoEntry, Fail, Slow };
enum class KeyFile { None, Legacy, Protected, Short, Long, NotBase64 };
enum class BoxKind { Absent, SealedKeyring, SealedFile, SealedOther };
enum class Which { None, Keyring, File, New, Other, Unchanged };
enum class Outcome { Created, Kept, MovedAside };

struct Expect
{
    Which chosen;
    Which keyringAfter;
    Which fileAfter;
    Outcome box;
};

// What a user's data deserves: a box that a reachable key opens is kept; otherwise it is moved
// aside and a new key lives in the keyring when it answered "no entry", else in the file.
Expect expected(Keyring k, KeyFile f, BoxKind b)
{
    const bool keyringKey = k == Keyring::Value;
    const bool fileKey = f == KeyFile::Legacy || f == KeyFile::Protected;
    Expect e{Which::None, k == Keyring::NoEntry ? Which::None : Which::Keyring,
             fileKey ? Which::File : (f == KeyFile::None ? Which::None : Which::Unchanged),
             Outcome::Kept};
    if (b == BoxKind::Absent) {
        e.box = Outcome::Created;
        if (keyringKey) {
            e.chosen = Which::Keyring;
        } else if (k == Keyring::NoEntry) {
            e.chosen = e.keyringAfter = Which::New;
        } else if (fileKey) {
            e.chosen = Which::File;
        } else {
            e.chosen = e.fileAfter = Which::New;
        }
    } else if (b == BoxKind::SealedKeyring && keyringKey) {
        e.chosen = Which::Keyring;
    } else if (b == BoxKind::SealedFile && fileKey) {
        e.chosen = Which::File;
        if (k == Keyring::NoEntry)
            e.keyringAfter = Which::File;
    } else {
        e.box = Outcome::MovedAside;
        e.chosen = Which::New;
        if (k == Keyring::NoEntry)
            e.keyringAfter = Which::New;
        else
            e.fileAfter = Which::New;
    }
    return e;
}

} // namespace

Q_DECLARE_METATYPE(Keyring)
Q_DECLARE_METATYPE(KeyFile)
Q_DECLARE_METATYPE(BoxKind)

class TstSecureStorage : public QObject
{
    Q_OBJECT
private slots:
    // Key selection over every keyring answer, key file and box: a box whose key can still be
    // found is never emptied or moved, the key ends up where it belongs, a legacy plain key
    // file is rewritten protected, and no key reaches a log line.
    void keySelection_data()
    {
        QTest::addColumn<Keyring>("keyring");
        QTest::addColumn<KeyFile>("file");
        QTest::addColumn<BoxKind>("box");
        const std::pair<Keyring, const char *> keyrings[] = {{Keyring::Value, "value"},
                                                             {Keyring::NoEntry, "no-entry"},
                                                             {Keyring::Fail, "failure"},
                                                             {Keyring::Slow, "slow"}};
        const std::pair<KeyFile, const char *> files[] = {
            {KeyFile::None, "no-file"},      {KeyFile::Legacy, "legacy-file"},
            {KeyFile::Protected, "file"},    {KeyFile::Short, "31-byte-file"},
            {KeyFile::Long, "33-byte-file"}, {KeyFile::NotBase64, "junk-file"}};
        const std::pair<BoxKind, const char *> boxes[] = {{BoxKind::Absent, "no-box"},
                                                          {BoxKind::SealedKeyring, "keyring-box"},
                                                          {BoxKind::SealedFile, "file-box"},
                                                          {BoxKind::SealedOther, "other-box"}};
        for (const auto &[k, kn] : keyrings)
            for (const auto &[f, fn] : files)
                for (const auto &[b, bn] : boxes)
                    QTest::addRow("%s/%s/%s", kn, fn, bn) << k << f << b;
    }
    void keySelection()
    {
        QFETCH(Keyring, keyring);
        QFETCH(KeyFile, file);
        QFETCH(BoxKind, box);
        const Expect want = expected(keyring, file, box);

        Install in;
        const QByteArray keyringKey = secureRandomBytes(32);
        const QByteArray fileKey = secureRandomBytes(32);
        const QByteArray otherKey = secureRandomBytes(32);
        if (keyring != Keyring::NoEntry)
            in.keyring.entries[SecureStorageDesktop::kCredentialKey] = b64(keyringKey);
        in.keyring.readMode = keyring == Keyring::Fail   ? FakeCredentialStore::Mode::Fail
                              : keyring == Keyring::Slow ? FakeCredentialStore::Mode::Slow
                                                         : FakeCredentialStore::Mode::Answer;
        in.keyring.writeMode = in.keyring.readMode;

        QDir().mkpath(in.dir);
        QByteArray fileContent;
        switch (file) {
        case KeyFile::None:
            break;
        case KeyFile::Legacy:
            fileContent = fileKey.toBase64() + "\n";
            break;
        case KeyFile::Protected:
            fileContent = in.protector.protect(fileKey).toBase64();
            break;
        case KeyFile::Short:
            fileContent = secureRandomBytes(31).toBase64();
            break;
        case KeyFile::Long:
            fileContent = secureRandomBytes(33).toBase64();
            break;
        case KeyFile::NotBase64:
            fileContent = "not a key file!";
            break;
        }
        if (!fileContent.isEmpty())
            in.writeKeyFile(fileContent);

        const std::map<QString, QString> seeded{{SecureStorageDesktop::kCheckKey, "ok"},
                                                {kUserId, "u-1"}};
        if (box == BoxKind::SealedKeyring)
            in.seedBox(keyringKey, seeded);
        else if (box == BoxKind::SealedFile)
            in.seedBox(fileKey, seeded);
        else if (box == BoxKind::SealedOther)
            in.seedBox(otherKey, seeded);
        const auto rawBefore = box == BoxKind::Absent
                                   ? std::map<QString, QString>{}
                                   : in.store->readRaw(SecureStorageDesktop::kBoxName);

        LogCapture logs;
        QCOMPARE(in.init(), QString());
        QVERIFY(in.storage->isOpen());
        QCOMPARE(in.storage->read(SecureStorageDesktop::kCheckKey), QStringLiteral("ok"));

        // Where the keys are now.
        const auto keyringAfter = in.keyringKey();
        const auto fileAfter = in.protectedFileKey();
        const auto classify = [&](const std::optional<QByteArray> &k) {
            if (!k)
                return Which::None;
            if (*k == keyringKey)
                return Which::Keyring;
            if (*k == fileKey)
                return Which::File;
            if (*k == otherKey)
                return Which::Other;
            return Which::New;
        };
        QList<QByteArray> candidates{keyringKey, fileKey, otherKey};
        if (keyringAfter)
            candidates << *keyringAfter;
        if (fileAfter)
            candidates << *fileAfter;
        const auto chosen = sealingKey(*in.store, candidates);
        QVERIFY(chosen);
        QCOMPARE(classify(chosen), want.chosen);
        if (want.chosen == Which::New)
            QVERIFY(keyringAfter == chosen || fileAfter == chosen);

        QCOMPARE(classify(keyringAfter), want.keyringAfter);
        if (want.fileAfter == Which::Unchanged)
            QCOMPARE(in.readKeyFile(), fileContent);
        else
            QCOMPARE(classify(fileAfter), want.fileAfter);

        const QStringList aside = in.boxesStartingWith(SecureStorageDesktop::kAsidePrefix);
        switch (want.box) {
        case Outcome::Kept:
            QCOMPARE(in.storage->read(kUserId), QStringLiteral("u-1"));
            QVERIFY(aside.isEmpty());
            break;
        case Outcome::Created:
            QVERIFY(aside.isEmpty());
            QCOMPARE(in.store->readRaw(SecureStorageDesktop::kBoxName).size(), size_t(1));
            break;
        case Outcome::MovedAside:
            QCOMPARE(aside.size(), 1);
            QCOMPARE(in.store->readRaw(aside.first()), rawBefore);
            QCOMPARE(in.store->readRaw(SecureStorageDesktop::kBoxName).size(), size_t(1));
            QVERIFY(logs.contains(QStringLiteral("moved aside as \"%1\"").arg(aside.first())));
            break;
        }

        if (keyring == Keyring::Fail || keyring == Keyring::Slow)
            QVERIFY(!logs.startingWith(QStringLiteral("[SecureStorage] Keychain unavailable on "
                                                      "read ("))
                         .isEmpty());
        QList<QByteArray> secrets{keyringKey, fileKey, otherKey, *chosen};
        for (const QByteArray &k : secrets)
            for (const QString &line : logs.messages()) {
                QVERIFY2(!line.contains(b64(k)), qPrintable(line));
                QVERIFY2(!line.contains(QString::fromLatin1(k.toHex())), qPrintable(line));
            }
        if (!fileContent.isEmpty())
            for (const QString &line : logs.messages())
                QVERIFY2(!line.contains(QString::fromLatin1(fileContent.trimmed())),
                         qPrintable(line));
    }

    // A keyring that fails once and then answers holds the box's key: the box is kept and no
    // key file appears.
    void passingKeyringFailureKeepsBox()
    {
        Install in;
        const QByteArray key = secureRandomBytes(32);
        in.keyring.entries[SecureStorageDesktop::kCredentialKey] = b64(key);
        in.seedBox(key, {{SecureStorageDesktop::kCheckKey, "ok"}, {kUserId, "u-1"}});
        in.keyring.failingReads = 1;
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.keyring.reads, 2);
        QCOMPARE(in.storage->read(kUserId), QStringLiteral("u-1"));
        QVERIFY(!QFile::exists(in.keyFile()));
        QVERIFY(in.boxesStartingWith(SecureStorageDesktop::kAsidePrefix).isEmpty());
    }

    // Each keyring call gets exactly 4 s; its late answer changes nothing.
    void keyringCallsGetFourSeconds()
    {
        Install in;
        in.keyring.readMode = FakeCredentialStore::Mode::Slow;
        in.keyring.slowMs = 5000;
        bool done = false;
        auto run = [](SecureStorageDesktop &s, bool &flag) -> QCoro::Task<> {
            co_await s.initialize();
            flag = true;
        };
        {
            auto task = run(*in.storage, done);
        }
        in.clock.advance(3999);
        QVERIFY(!done);
        QVERIFY(!QFile::exists(in.keyFile()));
        in.clock.advance(1);
        QVERIFY(done);
        QVERIFY(in.protectedFileKey());
        in.clock.advance(5000); // the late "no entry" arrives and is ignored
        QCOMPARE(in.keyring.writes, 0);
        QVERIFY(in.keyring.entries.empty());
    }

    // The log lines of an unreachable keyring keep their exact text; a write that fails sends
    // the new key to the file.
    void keyringWarnings()
    {
        Install in;
        in.keyring.writeMode = FakeCredentialStore::Mode::Fail;
        LogCapture logs;
        QCOMPARE(in.init(), QString());
        QCOMPARE(logs.startingWith(QStringLiteral("[SecureStorage] Keychain unavailable")),
                 QStringList{QStringLiteral("[SecureStorage] Keychain unavailable on write (no "
                                            "keyring) — falling back to a local key file.")});
        QVERIFY(in.keyring.entries.empty());
        QVERIFY(in.protectedFileKey());

        Install slow;
        slow.keyring.readMode = FakeCredentialStore::Mode::Slow;
        logs.clear();
        QCOMPARE(slow.init(), QString());
        QCOMPARE(logs.startingWith(QStringLiteral("[SecureStorage] Keychain unavailable")),
                 QStringList{QStringLiteral("[SecureStorage] Keychain unavailable on read (no "
                                            "answer within 4000 ms) — falling back to a local "
                                            "key file.")});
    }

    // A keyring entry that is not a 32-byte key is reported without its value and left alone;
    // the key file, which opens the box, is used.
    void unusableKeyringEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("31 bytes") << b64(QByteArray(31, 'k'));
        QTest::newRow("not base64") << QStringLiteral("s3cr3t-not-a-key!");
    }
    void unusableKeyringEntry()
    {
        QFETCH(QString, entry);
        Install in;
        const QByteArray fileKey = secureRandomBytes(32);
        QDir().mkpath(in.dir);
        in.writeKeyFile(in.protector.protect(fileKey).toBase64());
        in.seedBox(fileKey, {{SecureStorageDesktop::kCheckKey, "ok"}, {kUserId, "u-1"}});
        in.keyring.entries[SecureStorageDesktop::kCredentialKey] = entry;
        LogCapture logs;
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read(kUserId), QStringLiteral("u-1"));
        QCOMPARE(in.keyring.entries[SecureStorageDesktop::kCredentialKey], entry);
        QVERIFY(logs.contains(QStringLiteral("does not hold a 32-byte key")));
        QVERIFY(!logs.contains(entry));
    }

    // Without "__crypto_check__" the first stored entry tells whether a key is the box's.
    void boxWithoutCheckEntry()
    {
        Install in;
        const QByteArray fileKey = secureRandomBytes(32);
        QDir().mkpath(in.dir);
        in.writeKeyFile(in.protector.protect(fileKey).toBase64());
        in.seedBox(fileKey, {{kUserId, "u-1"}});
        in.keyring.entries[SecureStorageDesktop::kCredentialKey] = b64(secureRandomBytes(32));
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read(kUserId), QStringLiteral("u-1"));
        QCOMPARE(in.storage->read(SecureStorageDesktop::kCheckKey), QStringLiteral("ok"));
    }

    // A box whose check entry opens but another entry was damaged on disk is moved aside
    // whole instead of failing start-up; the key stays.
    void damagedEntryMovesBoxAside()
    {
        Install in;
        const QByteArray key = secureRandomBytes(32);
        in.keyring.entries[SecureStorageDesktop::kCredentialKey] = b64(key);
        in.seedBox(key, {{SecureStorageDesktop::kCheckKey, "ok"}, {kUserId, "u-1"}});
        in.close();
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
            db.setDatabaseName(in.dir + QStringLiteral("/boxes.sqlite"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE box_secure_box_v2 SET value = ? WHERE key = ?"));
            q.addBindValue(b64(QByteArray(1, '\1') + secureRandomBytes(40)));
            q.addBindValue(kUserId);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("damage"));
        in.open();
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.boxesStartingWith(SecureStorageDesktop::kAsidePrefix).size(), 1);
        QCOMPARE(in.storage->read(kUserId), std::nullopt);
        QCOMPARE(sealingKey(*in.store, {key}), key);
    }

    // The legacy box: text entries are carried over without overwriting, other values are
    // skipped, and the box is gone afterwards.
    void legacyCarryOver()
    {
        Install in;
        const QByteArray key = secureRandomBytes(32);
        in.keyring.entries[SecureStorageDesktop::kCredentialKey] = b64(key);
        in.seedBox(key, {{SecureStorageDesktop::kCheckKey, "ok"}, {"access_token", "mine"}});
        in.close();
        {
            BoxStore s(in.dir);
            Box &legacy = s.box(SecureStorageDesktop::kLegacyBoxName);
            legacy.put(QStringLiteral("access_token"), "old-access");
            legacy.put(QStringLiteral("refresh_token"), "old-refresh");
            legacy.put(QStringLiteral("count"), 5);
            legacy.put(QStringLiteral("flags"), Json::object({{"a", true}}));
        }
        in.open();
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read("access_token"), QStringLiteral("mine"));
        QCOMPARE(in.storage->read("refresh_token"), QStringLiteral("old-refresh"));
        QCOMPARE(in.storage->read("count"), std::nullopt);
        QCOMPARE(in.storage->read("flags"), std::nullopt);
        QVERIFY(!in.store->boxExists(SecureStorageDesktop::kLegacyBoxName));
        // Carried over, so a restart finds it sealed.
        in.close();
        in.open();
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read("refresh_token"), QStringLiteral("old-refresh"));
    }

    // deleteAll empties the box; the next start writes only the check entry back.
    void deleteAllThenRestart()
    {
        Install in;
        QCOMPARE(in.init(), QString());
        in.storage->write(kUserId, "u-1");
        in.storage->write("app_theme", "light");
        in.storage->deleteAll();
        QCOMPARE(in.storage->read(SecureStorageDesktop::kCheckKey), std::nullopt);
        in.close();
        in.open();
        QCOMPARE(in.init(), QString());
        const auto raw = in.store->readRaw(SecureStorageDesktop::kBoxName);
        QCOMPARE(raw.size(), size_t(1));
        QCOMPARE(raw.begin()->first, SecureStorageDesktop::kCheckKey);
        QCOMPARE(in.storage->read(SecureStorageDesktop::kCheckKey), QStringLiteral("ok"));
    }

    // Everything that holds the key or the box is private to the user.
    void filesArePrivate()
    {
        Install in;
        in.keyring.readMode = FakeCredentialStore::Mode::Fail;
        QCOMPARE(in.init(), QString());
        const auto ownerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto perms = [](const QString &p) {
            return QFile::permissions(p) &
                   ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        };
        QCOMPARE(perms(in.keyFile()), QFileDevice::Permissions(ownerRw));
        QCOMPARE(perms(in.dir), QFileDevice::Permissions(ownerRw | QFileDevice::ExeOwner));
        QCOMPARE(perms(in.dir + QStringLiteral("/boxes.sqlite")),
                 QFileDevice::Permissions(ownerRw));
        QVERIFY(!QFile::exists(in.keyFile() + QStringLiteral(".tmp")));
    }

    // Tokens never reach the disk in clear: not when saved, not after the clear-text legacy
    // box was carried over (its dropped table's pages are scrubbed).
    void tokensNotInRawBytes_data()
    {
        QTest::addColumn<bool>("fromLegacy");
        QTest::newRow("saved") << false;
        QTest::newRow("carried over from legacy box") << true;
    }
    void tokensNotInRawBytes()
    {
        QFETCH(bool, fromLegacy);
        Install in;
        const QString access = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.access-%1")
                                   .arg(QString::fromLatin1(secureRandomBytes(12).toHex()));
        const QString refresh =
            QStringLiteral("refresh-%1").arg(QString::fromLatin1(secureRandomBytes(12).toHex()));
        if (fromLegacy) {
            in.close();
            {
                BoxStore s(in.dir);
                Box &legacy = s.box(SecureStorageDesktop::kLegacyBoxName);
                legacy.put(QStringLiteral("access_token"), Json(toStd(access)));
                legacy.put(QStringLiteral("refresh_token"), Json(toStd(refresh)));
            }
            in.open();
        }
        QCOMPARE(in.init(), QString());
        SecureStorageService service(*in.storage);
        if (!fromLegacy)
            service.saveTokens(access, refresh);
        QCOMPARE(service.getAccessToken(), access);

        const QString db = in.dir + QStringLiteral("/boxes.sqlite");
        const auto readAll = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const auto check = [&](const QByteArray &bytes, const char *what) {
            for (const QString &token : {access, refresh}) {
                QVERIFY2(!bytes.contains(token.toUtf8()), what);
                QVERIFY2(!bytes.contains(token.toUtf8().toBase64()), what);
                QVERIFY2(!bytes.contains(QByteArray(token.toUtf8())
                                             .toBase64(QByteArray::Base64UrlEncoding |
                                                       QByteArray::OmitTrailingEquals)),
                         what);
            }
        };
        check(readAll(db + QStringLiteral("-wal")), "WAL while open");
        check(readAll(db), "database while open");
        in.close();
        check(readAll(db), "database after close");
        check(readAll(db + QStringLiteral("-wal")), "WAL after close");
    }

    // Before initialize() completes there is no box: every operation throws.
    void notOpenThrows()
    {
        Install in;
        QVERIFY(!in.storage->isOpen());
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, in.storage->read(kUserId));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, in.storage->write(kUserId, "u"));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, in.storage->deleteAll());
    }

    // The way out of a sign-out on a full disk: the key goes from wherever it is kept (which
    // needs no room), so no later start reads what the box held; the next box gets the
    // device's settings; a disk that still refuses a new box leaves the run in memory,
    // signed out, its writes refused as on a full disk. A keyring that will not let the key
    // go fails the call, and the box opens as before.
    void destroyedKey_data()
    {
        QTest::addColumn<bool>("keyring");        // the key is in the keyring, else in the file
        QTest::addColumn<bool>("keyringRefuses"); // its removal fails
        QTest::addColumn<bool>("stillFull");      // the next start's disk refuses writes
        QTest::newRow("key file") << false << false << false;
        QTest::newRow("keyring") << true << false << false;
        QTest::newRow("disk still full") << false << false << true;
        QTest::newRow("keyring refuses") << true << true << false;
    }
    void destroyedKey()
    {
        QFETCH(bool, keyring);
        QFETCH(bool, keyringRefuses);
        QFETCH(bool, stillFull);
        Install in;
        if (!keyring)
            in.keyring.readMode = FakeCredentialStore::Mode::Fail;
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.keyring.entries.count(SecureStorageDesktop::kCredentialKey), size_t(keyring));
        QCOMPARE(QFile::exists(in.keyFile()), !keyring);
        in.storage->write("access_token", "a-1");
        in.storage->write("app_language", "de");
        in.storage->write("device_id", "dev-1");
        if (keyringRefuses)
            in.keyring.removeMode = FakeCredentialStore::Mode::Fail;
        const QString error = orvel::test::runOnFakeClock(
            in.clock, in.storage->destroyKey({"app_language", "device_id"}));
        QCOMPARE(error.isEmpty(), !keyringRefuses);
        // This run still reads what it holds.
        QCOMPARE(in.storage->read("access_token"), QStringLiteral("a-1"));
        if (!keyringRefuses) {
            QVERIFY(!in.keyring.entries.count(SecureStorageDesktop::kCredentialKey));
            QVERIFY(!QFile::exists(in.keyFile()));
        }

        in.close();
        in.keyring.removeMode = FakeCredentialStore::Mode::Answer;
        {
            std::unique_ptr<orvel::test::FaultyDisk> disk;
            if (stillFull) {
                disk = std::make_unique<orvel::test::FaultyDisk>();
                disk->writeResult = SQLITE_FULL;
            }
            in.open();
            QCOMPARE(in.init(), QString());
            QCOMPARE(in.storage->isVolatile(), stillFull);
            QCOMPARE(in.storage->read("access_token"),
                     keyringRefuses ? std::optional<QString>(QStringLiteral("a-1")) : std::nullopt);
            QCOMPARE(in.storage->read("app_language"), QStringLiteral("de"));
            QCOMPARE(in.storage->read("device_id"), QStringLiteral("dev-1"));
            if (stillFull) {
                QVERIFY_THROWS_EXCEPTION(BoxWriteError, in.storage->write("access_token", "a-2"));
                QCOMPARE(in.storage->read("access_token"), std::nullopt);
            }
        }
        in.close();
        in.open();
        if (stillFull) {
            // With room again, the new box starts and takes the settings.
            QCOMPARE(in.init(), QString());
            QVERIFY(!in.storage->isVolatile());
            QCOMPARE(in.storage->read("access_token"), std::nullopt);
            QCOMPARE(in.storage->read("app_language"), QStringLiteral("de"));
        }
        // What was sealed with the destroyed key is gone from the database, not moved aside.
        QCOMPARE(in.boxesStartingWith(SecureStorageDesktop::kAsidePrefix), QStringList());
        QVERIFY(!QFile::exists(in.dir + u'/' + SecureStorageDesktop::kKeyDestroyedName));
        QVERIFY(!QFile::exists(in.dir + u'/' + SecureStorageDesktop::kKeptName));
    }

    // A keyring that answers the key's removal after its limit (asking to unlock, a loaded
    // machine) is asked again before the removal counts as refused; where it still holds the
    // key the mark stays and the next start decides by whether a key opens the store. The
    // removal landing late left a store no key opened, moved aside as damaged with the
    // device's settings gone unsaid, and this run went on writing into it.
    void lateKeyringRemoval_data()
    {
        QTest::addColumn<qint64>("removalMs");
        QTest::addColumn<bool>("gone");   // the late removal goes through
        QTest::addColumn<bool>("writes"); // this run writes after it
        QTest::addColumn<bool>("failed"); // destroyKey reports the key as not surely gone
        // The second look comes 1.5 s after the limit: a removal of 5 s is through by then.
        QTest::newRow("gone at the second look") << qint64(5000) << true << false << false;
        QTest::newRow("gone after the second look") << qint64(10000) << true << false << true;
        QTest::newRow("never gone") << qint64(10000) << false << false << true;
        QTest::newRow("gone, the run writes") << qint64(10000) << true << true << true;
        QTest::newRow("never gone, the run writes") << qint64(10000) << false << true << true;
    }
    void lateKeyringRemoval()
    {
        QFETCH(qint64, removalMs);
        QFETCH(bool, gone);
        QFETCH(bool, writes);
        QFETCH(bool, failed);
        Install in;
        QCOMPARE(in.init(), QString());
        in.storage->write("access_token", "a-1");
        in.storage->write("app_language", "de");
        in.storage->withhold("access_token"); // as a sign-out does
        const auto keys = in.keyring.entries;
        in.keyring.removeMode = FakeCredentialStore::Mode::Slow;
        in.keyring.removeSlowMs = removalMs;
        in.keyring.readMode = FakeCredentialStore::Mode::Slow;
        in.keyring.slowMs = 1500;
        const QString error =
            orvel::test::runOnFakeClock(in.clock, in.storage->destroyKey({"app_language"}));
        QCOMPARE(!error.isEmpty(), failed);
        QVERIFY(!in.keyring.entries.count(SecureStorageDesktop::kCredentialKey)); // landed late
        if (!gone)
            in.keyring.entries = keys; // the keyring's job failed after all
        if (writes)
            in.storage->write("app_theme", "dark");

        in.close();
        in.keyring.removeMode = in.keyring.readMode = FakeCredentialStore::Mode::Answer;
        in.open();
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read("app_language"), QStringLiteral("de"));
        QCOMPARE(in.storage->read("app_theme"),
                 writes ? std::optional<QString>(QStringLiteral("dark")) : std::nullopt);
        // Only a store whose key survived and that this run left alone still holds the token.
        QCOMPARE(in.storage->read("access_token"),
                 !gone && !writes ? std::optional<QString>(QStringLiteral("a-1")) : std::nullopt);
        QCOMPARE(in.boxesStartingWith(SecureStorageDesktop::kAsidePrefix), QStringList());
        QVERIFY(!in.storage->deviceEntriesLost());
        QVERIFY(!QFile::exists(in.dir + u'/' + SecureStorageDesktop::kKeyDestroyedName));
    }

    // The sign-in form says the device's settings were reset only when they were: not when a
    // key was left (the box still opens) nor when there was nothing to keep.
    void lossSaidOnlyWhenSettingsWent_data()
    {
        QTest::addColumn<bool>("keyringRefuses");
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<bool>("lost");
        QTest::newRow("settings kept") << false << QStringList{"app_language"} << false;
        QTest::newRow("nothing to keep") << false << QStringList{} << false;
        QTest::newRow("key left, nothing to keep") << true << QStringList{} << false;
    }
    void lossSaidOnlyWhenSettingsWent()
    {
        QFETCH(bool, keyringRefuses);
        QFETCH(QStringList, keep);
        QFETCH(bool, lost);
        Install in;
        QCOMPARE(in.init(), QString());
        in.storage->write("access_token", "a-1");
        in.storage->write("app_language", "de");
        if (keyringRefuses)
            in.keyring.removeMode = FakeCredentialStore::Mode::Fail;
        const QString error = orvel::test::runOnFakeClock(in.clock, in.storage->destroyKey(keep));
        QCOMPARE(error.isEmpty(), !keyringRefuses);
        QCOMPARE(in.storage->deviceEntriesLost(), lost);
    }

    // After its key was destroyed, the store's next write (the disk has room again) starts a
    // box under a new key holding what the run reads, less what it withholds: a sign-in made
    // then is not lost at the next start, and the signed-out tokens do not come back.
    void writeAfterDestroyedKey()
    {
        Install in;
        in.keyring.readMode = FakeCredentialStore::Mode::Fail;
        QCOMPARE(in.init(), QString());
        in.storage->write("access_token", "old");
        in.storage->write("app_theme", "light");
        in.storage->withhold("access_token");
        QCOMPARE(orvel::test::runOnFakeClock(in.clock, in.storage->destroyKey({"app_theme"})),
                 QString());
        in.storage->write("refresh_token", "new");
        QCOMPARE(in.storage->read("app_theme"), QStringLiteral("light"));
        QVERIFY(QFile::exists(in.keyFile()));
        in.close();
        in.open();
        QCOMPARE(in.init(), QString());
        QCOMPARE(in.storage->read("refresh_token"), QStringLiteral("new"));
        QCOMPARE(in.storage->read("app_theme"), QStringLiteral("light"));
        QCOMPARE(in.storage->read("access_token"), std::nullopt);
        QCOMPARE(in.store->boxExists(SecureStorageDesktop::kRenewingBoxName), false);
    }

    // A data directory that cannot be made fails the opening instead of leaving a key around.
    void unusableDirectoryFails()
    {
        Install in;
        const QString blocked = in.tmp.path() + QStringLiteral("/blocked");
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SecureStorageDesktop storage(*in.store, blocked + QStringLiteral("/dir"), in.keyring,
                                     in.protector, in.clock);
        QVERIFY(!orvel::test::runOnFakeClock(in.clock, storage.initialize()).isEmpty());
        QVERIFY(!storage.isOpen());
    }
};

ORVEL_TEST(TstSecureStorage)
#include "tst_secure_storage.moc"
