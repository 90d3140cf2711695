#include "secure_storage_desktop.h"

#include "core/platform/credential_store.h"
#include "core/platform/data_protector.h"
#include "core/storage/box_store.h"
#include "core/storage/disk_full.h"
#include "core/storage/secure_storage_codec.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/private_files.h"
#include "core/utils/whole_file_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <coroutine>
#include <functional>
#include <sqlite3.h>

namespace orvel {

namespace {

// ---- a time limit on credential-store calls ----
// A keyring job cannot be cancelled: the call runs on, and an answer after the limit is
// dropped.

template <typename T> struct Race
{
    Clock *clock = nullptr;
    std::optional<T> answer;
    bool settled = false;
    std::coroutine_handle<> waiter;
    Clock::TimerId timer = 0;
};

// Holds only a plain pointer; the race lives in the waiting frame.
template <typename T> struct RaceAwaiter
{
    Race<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    void await_resume() noexcept { race->waiter = {}; }
};

// When the waiting frame is destroyed while suspended, nobody may resume it any more.
template <typename T> struct AbandonGuard
{
    Race<T> *race;
    ~AbandonGuard()
    {
        if (race->waiter) {
            race->waiter = {};
            race->settled = true;
            race->clock->cancel(race->timer);
        }
    }
};

template <typename T>
QCoro::Task<> settleRace(std::shared_ptr<Race<T>> race, QCoro::Task<T> call,
                         std::function<T(QString)> onError)
{
    std::optional<T> answer;
    try {
        answer = co_await std::move(call);
    } catch (const std::exception &e) {
        answer = onError(QString::fromUtf8(e.what()));
    }
    if (race->settled)
        co_return;
    race->settled = true;
    race->answer = std::move(answer);
    race->clock->cancel(race->timer);
    if (auto h = std::exchange(race->waiter, {}))
        h.resume();
}

// The call's answer, or nullopt when it did not come within `limitMs`.
template <typename T>
QCoro::Task<std::optional<T>> withinLimit(Clock &clock, qint64 limitMs, QCoro::Task<T> call,
                                          std::function<T(QString)> onError)
{
    auto race = std::make_shared<Race<T>>();
    race->clock = &clock;
    {
        // Runs until the call first suspends; a call that answers at once settles here.
        auto running = settleRace<T>(race, std::move(call), std::move(onError));
    }
    if (!race->settled) {
        race->timer = clock.schedule(limitMs, [race] {
            if (race->settled)
                return;
            race->settled = true;
            if (auto h = std::exchange(race->waiter, {}))
                h.resume();
        });
        AbandonGuard<T> guard{race.get()};
        RaceAwaiter<T> answered{race.get()};
        co_await answered;
    }
    co_return std::move(race->answer);
}

QString noAnswerText()
{
    return QStringLiteral("no answer within %1 ms").arg(SecureStorageDesktop::kCredentialTimeoutMs);
}

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

void wipe(QByteArray &secret)
{
    secret.fill('\0');
    secret.clear();
}

// Written whole, 0600 from the first byte: a crash leaves either the old file or the new one.
void writePrivateFileAtomically(const QString &path, const QByteArray &content)
{
    WholeFileWriter file(path, WholeFileWriter::Access::Private);
    if (!file.open() || !file.write(content) || !file.commit(content.size()))
        throw SecureStorageError("cannot write the key file: " + toStd(file.error()));
}

} // namespace

std::unique_ptr<SecureStorage> SecureStorage::create(BoxStore &store, const QString &dataDir,
                                                     CredentialStore &credentials,
                                                     DataProtector &protector, Clock &clock)
{
    return std::make_unique<SecureStorageDesktop>(store, dataDir, credentials, protector, clock);
}

SecureStorageDesktop::SecureStorageDesktop(BoxStore &store, QString dataDir,
                                           CredentialStore &credentials, DataProtector &protector,
                                           Clock &clock)
    : m_store(store), m_dataDir(std::move(dataDir)), m_credentials(credentials),
      m_protector(protector), m_clock(clock)
{
}

SecureStorageDesktop::~SecureStorageDesktop() = default;

QString SecureStorageDesktop::keyFilePath() const
{
    return m_dataDir + u'/' + kKeyFileName;
}

bool SecureStorageDesktop::isOpen() const
{
    return m_volatile || (m_box && m_box->isOpen());
}

Box &SecureStorageDesktop::openBox() const
{
    if (!m_box || !m_box->isOpen())
        throw SecureStorageError("the secure store is not open");
    return *m_box;
}

void SecureStorageDesktop::checkWritable()
{
    if (m_volatile)
        throw BoxWriteError("database or disk is full: the secure store lives in memory this run",
                            SQLITE_FULL);
    if (m_keyDestroyed)
        renewDestroyedKey();
}

std::optional<QString> SecureStorageDesktop::read(const QString &key) const
{
    if (m_volatile) {
        const auto it = m_memory.find(key);
        return it == m_memory.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    const auto value = openBox().get(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get<std::string>());
}

void SecureStorageDesktop::write(const QString &key, const QString &value)
{
    checkWritable();
    openBox().put(key, Json(toStd(value)));
}

void SecureStorageDesktop::remove(const QString &key)
{
    checkWritable();
    openBox().remove(key);
}

void SecureStorageDesktop::apply(const std::vector<Change> &changes)
{
    checkWritable();
    Box &box = openBox();
    m_store.transaction([&] {
        for (const auto &[key, value] : changes) {
            if (value)
                box.put(key, Json(toStd(*value)));
            else
                box.remove(key);
        }
    });
}

void SecureStorageDesktop::deleteAll()
{
    checkWritable();
    openBox().clear();
}

// ---- opening ----

QCoro::Task<> SecureStorageDesktop::initialize()
{
    // Ended during a wait on the keyring, the opening throws from that wait.
    if (isOpen())
        co_return;
    if (!ensurePrivateDir(m_dataDir))
        throw SecureStorageError("cannot create the data directory " + toStd(m_dataDir));
    // A box filled for a key renewal that never took its place.
    if (m_store.boxExists(kRenewingBoxName)) {
        try {
            m_store.deleteBox(kRenewingBoxName);
        } catch (const std::exception &) {
        }
    }
    const bool keyDestroyed = QFileInfo::exists(pathIn(kKeyDestroyedName));

    // The entry that tells whether a key is the box's own.
    std::optional<std::pair<QString, QString>> probe;
    if (m_store.boxExists(kBoxName)) {
        const auto raw = m_store.readRaw(kBoxName);
        if (const auto it = raw.find(kCheckKey); it != raw.end())
            probe = *it;
        else if (!raw.empty())
            probe = *raw.begin();
    }
    const auto opensBox = [&](const QByteArray &key) {
        return AesGcmBoxCodec(key).opens(probe->first, probe->second);
    };

    CredentialRead credential = co_await readCredential();
    std::optional<QByteArray> credentialKey = usableCredentialKey(credential);
    FileKey file = readKeyFile();
    if (file.state == FileKey::State::LegacyPlain)
        writeKeyFile(file.key);
    const bool fileUsable =
        file.state == FileKey::State::LegacyPlain || file.state == FileKey::State::Protected;

    QByteArray key;
    bool unreadable = false;
    QString refused;
    if (!probe) {
        key = co_await keyForEmptyBox(credential, credentialKey, file);
    } else if (credentialKey && opensBox(*credentialKey)) {
        key = *credentialKey;
        m_keyInCredential = true;
    } else if (fileUsable && opensBox(file.key)) {
        key = file.key;
        // The key went to the file while the keyring was away; give it back its home.
        if (credential.status == CredentialRead::Status::NoEntry)
            m_keyInCredential = co_await writeCredential(key);
    } else {
        // A keyring that was only briefly away may still hold the box's key.
        if (credential.status == CredentialRead::Status::Failure) {
            credential = co_await readCredential();
            credentialKey = usableCredentialKey(credential);
            if (credentialKey && opensBox(*credentialKey)) {
                key = *credentialKey;
                m_keyInCredential = true;
            }
        }
        if (key.isEmpty()) {
            unreadable = true;
            try {
                key = co_await keyForFreshStart(credential);
            } catch (const SecureStorageError &e) {
                refused = QString::fromUtf8(e.what());
            }
        }
    }
    m_keyInFile = m_keyInFile || (fileUsable && !key.isEmpty() && file.key == key);
    wipe(file.key);
    if (credentialKey)
        wipe(*credentialKey);
    // No key for a new box can be kept (a full disk): nothing is thrown away, and the run
    // goes on with what can be read, signed out.
    if (!refused.isEmpty()) {
        startVolatile(refused);
        co_return;
    }

    auto codec = std::make_shared<const AesGcmBoxCodec>(key);
    m_codec = codec;
    wipe(key);
    Box *box = nullptr;
    try {
        if (unreadable && keyDestroyed) {
            // Its key was destroyed to end what it held: nothing in it is worth keeping.
            m_store.deleteBox(kBoxName);
            qCWarning(lcSecureStorage).noquote()
                << QStringLiteral("[SecureStorage] \"%1\" was sealed with a key destroyed at "
                                  "sign-out; a new box was started.")
                       .arg(kBoxName);
        } else if (unreadable) {
            moveBoxAside(QStringLiteral("no stored key opens it"));
        }
        // Whoever opened the box before did so without this codec.
        m_store.closeBox(kBoxName);
        try {
            box = &m_store.box(kBoxName, codec);
        } catch (const BoxOpenError &) {
            // The key is the box's own, yet an entry does not decrypt: damaged on disk.
            moveBoxAside(QStringLiteral("an entry of it is damaged"));
            box = &m_store.box(kBoxName, codec);
        }
        if (!box->contains(kCheckKey))
            box->put(kCheckKey, "ok");
    } catch (const std::exception &e) {
        // A box started afresh that the disk refuses: the old one stays as it was.
        if (!unreadable)
            throw;
        m_store.closeBox(kBoxName);
        m_codec.reset();
        startVolatile(QString::fromUtf8(e.what()));
        co_return;
    }
    migrateLegacyBox(*box);
    m_box = box;
    // What the device kept when the key of the box before was destroyed.
    takeKept(*box);
    if (keyDestroyed && !QFile::remove(pathIn(kKeyDestroyedName)))
        qCWarning(lcSecureStorage).noquote() << "[SecureStorage] cannot remove the key mark";
}

void SecureStorageDesktop::startVolatile(const QString &why)
{
    m_volatile = true;
    m_box = nullptr;
    m_memory = readKept();
    qCWarning(lcSecureStorage).noquote()
        << QStringLiteral("[SecureStorage] \"%1\" cannot be started anew (%2); this run keeps "
                          "the store in memory and stays signed out.")
               .arg(kBoxName, why);
}

std::map<QString, QString> SecureStorageDesktop::readKept() const
{
    std::map<QString, QString> out;
    QFile f(pathIn(kKeptName));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return out;
    const auto decoded = strictBase64(f.readAll().trimmed());
    std::optional<QByteArray> plain;
    if (decoded)
        plain = m_protector.unprotect(*decoded);
    if (!plain) {
        qCWarning(lcSecureStorage).noquote() << "[SecureStorage] the kept settings are unreadable";
        return out;
    }
    const QJsonObject object = QJsonDocument::fromJson(*plain).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            out.emplace(it.key(), it.value().toString());
    return out;
}

void SecureStorageDesktop::takeKept(Box &box)
{
    if (!QFileInfo::exists(pathIn(kKeptName)))
        return;
    std::vector<std::pair<QString, Json>> entries;
    for (const auto &[key, value] : readKept())
        if (!box.contains(key))
            entries.emplace_back(key, Json(toStd(value)));
    try {
        if (!entries.empty())
            box.putAll(entries);
    } catch (const std::exception &e) {
        // Kept for the next opening.
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] the kept settings wait for room:" << e.what();
        return;
    }
    QFile::remove(pathIn(kKeptName));
}

QCoro::Task<> SecureStorageDesktop::destroyKey(QStringList keep)
{
    // Nothing this run opened can be read at a later start anyway.
    if (m_volatile)
        co_return;
    const AliveGuard alive = m_alive.guard();
    QJsonObject kept;
    for (const QString &key : keep)
        if (const auto value = read(key))
            kept.insert(key, *value);
    // The box goes with its key on purpose: the next opening drops it instead of moving it
    // aside. An empty file, which a full disk still takes.
    {
        QFile mark(pathIn(kKeyDestroyedName));
        if (!mark.open(QIODevice::WriteOnly | QIODevice::Append))
            qCWarning(lcSecureStorage).noquote()
                << "[SecureStorage] cannot mark the key as destroyed:" << mark.errorString();
    }
    QStringList refused;
    // A keyring removal that outlived its limit runs on (a keyring job cannot be cancelled)
    // and may still let the key go.
    bool undecided = false;
    if (m_keyInFile) {
        QFile keyFile(keyFilePath());
        if (keyFile.exists() && !keyFile.remove())
            refused << QStringLiteral("the key file: ") + keyFile.errorString();
        else
            m_keyInFile = false;
    }
    if (m_keyInCredential) {
        auto answer = co_await withinLimit<CredentialWrite>(
            m_clock, kCredentialTimeoutMs, m_credentials.remove(kCredentialKey),
            [](QString error) { return CredentialWrite::failed(std::move(error)); });
        alive.throwIfGone("encrypted store");
        if (answer && answer->ok) {
            m_keyInCredential = false;
        } else if (answer) {
            refused << QStringLiteral("the keyring: ") + answer->error;
        } else {
            // Late (asking to unlock, a loaded machine): looked at again before it counts.
            auto now = co_await withinLimit<CredentialRead>(
                m_clock, kCredentialTimeoutMs, m_credentials.read(kCredentialKey),
                [](QString error) { return CredentialRead::failed(std::move(error)); });
            alive.throwIfGone("encrypted store");
            if (now && now->status == CredentialRead::Status::NoEntry)
                m_keyInCredential = false;
            else
                undecided = true;
        }
    }
    // A key left anywhere for sure still opens the box at the next start: nothing is lost,
    // and the mark would make the sign-in form say the device's settings were reset.
    if (!refused.isEmpty()) {
        QFile::remove(pathIn(kKeyDestroyedName));
        throw SecureStorageError("the store's key could not be destroyed: " +
                                 toStd(refused.join(QStringLiteral("; "))));
    }
    // Gone, or maybe going: either way this run's next write starts a store under a new key,
    // never one that a late removal leaves no start able to open.
    m_keyDestroyed = true;
    // What the device keeps, where the disk allows (the key file's room was just freed); also
    // when it is nothing, so that nothing is said to be lost.
    {
        QByteArray text;
        try {
            text = m_protector.protect(QJsonDocument(kept).toJson(QJsonDocument::Compact))
                       .toBase64();
            writePrivateFileAtomically(pathIn(kKeptName), text);
        } catch (const std::exception &e) {
            qCWarning(lcSecureStorage).noquote()
                << "[SecureStorage] the device's settings could not be kept:" << e.what();
        }
        wipe(text);
    }
    // The mark and the kept settings stay: the next start decides by whether a key still
    // opens the box (it then drops the mark), and otherwise drops the box as destroyed on
    // purpose and takes the settings.
    if (undecided)
        throw SecureStorageError("the keyring did not answer the key's removal within " +
                                 std::to_string(kCredentialTimeoutMs) +
                                 " ms; the next start decides by whether the key still opens "
                                 "the store");
    qCWarning(lcSecureStorage).noquote()
        << "[SecureStorage] the store's key was destroyed: nothing it sealed can be read again";
}

bool SecureStorageDesktop::deviceEntriesLost() const
{
    // Read from the disk, as a later start sees it: the mark stays until a new store is in
    // use, the kept entries until that store took them.
    return QFileInfo::exists(pathIn(kKeyDestroyedName)) && !QFileInfo(pathIn(kKeptName)).isFile();
}

void SecureStorageDesktop::renewDestroyedKey()
{
    Box &old = openBox();
    // What this run still reads, less what it withholds (a signed-out session's tokens).
    std::vector<std::pair<QString, Json>> carried;
    for (const auto &[key, value] : old.entries())
        if (!isWithheld(key))
            carried.emplace_back(key, value);
    QByteArray key = secureRandomBytes(AesGcmBoxCodec::kKeySize);
    auto codec = std::make_shared<const AesGcmBoxCodec>(key);
    bool keyWritten = false;
    try {
        // Filled beside the old box, and its key kept, before it takes the old one's place:
        // until then the old box stays in use.
        if (m_store.boxExists(kRenewingBoxName))
            m_store.deleteBox(kRenewingBoxName);
        Box &fresh = m_store.box(kRenewingBoxName, codec);
        fresh.putAll(carried);
        writeKeyFile(key);
        keyWritten = true;
        m_store.transaction([&] {
            m_store.deleteBox(kBoxName);
            m_store.renameBox(kRenewingBoxName, kBoxName);
        });
    } catch (const std::exception &e) {
        wipe(key);
        if (keyWritten)
            QFile::remove(keyFilePath());
        // The old box (its memory cleared by the swap's try) is read again under its key.
        if (!old.isOpen()) {
            m_store.closeBox(kBoxName);
            m_box = &m_store.box(kBoxName, m_codec);
        }
        const QString error = QString::fromUtf8(e.what());
        throw BoxWriteError("the secure store could not be started under a new key: " +
                                toStd(error),
                            isDiskFull(m_dataDir, error) ? SQLITE_FULL : 0);
    }
    wipe(key);
    m_codec = codec;
    m_store.closeBox(kBoxName);
    m_box = &m_store.box(kBoxName, codec);
    m_keyInFile = true;
    m_keyInCredential = false;
    m_keyDestroyed = false;
    QFile::remove(pathIn(kKeyDestroyedName));
    QFile::remove(pathIn(kKeptName));
    qCWarning(lcSecureStorage).noquote()
        << "[SecureStorage] the store was started anew under a new key";
}

QCoro::Task<CredentialRead> SecureStorageDesktop::readCredential()
{
    const AliveGuard alive = m_alive.guard();
    auto answer = co_await withinLimit<CredentialRead>(
        m_clock, kCredentialTimeoutMs, m_credentials.read(kCredentialKey),
        [](QString error) { return CredentialRead::failed(std::move(error)); });
    alive.throwIfGone("encrypted store");
    CredentialRead out = answer ? std::move(*answer) : CredentialRead::failed(noAnswerText());
    if (out.status == CredentialRead::Status::Failure)
        qCWarning(lcSecureStorage).noquote()
            << QStringLiteral("[SecureStorage] Keychain unavailable on read (") + out.error +
                   QStringLiteral(") — falling back to a local key file.");
    co_return out;
}

QCoro::Task<bool> SecureStorageDesktop::writeCredential(const QByteArray &key)
{
    QString text = QString::fromLatin1(key.toBase64());
    const AliveGuard alive = m_alive.guard();
    auto answer = co_await withinLimit<CredentialWrite>(
        m_clock, kCredentialTimeoutMs, m_credentials.write(kCredentialKey, text),
        [](QString error) { return CredentialWrite::failed(std::move(error)); });
    text.fill(u'\0');
    alive.throwIfGone("encrypted store");
    const CredentialWrite out = answer ? *answer : CredentialWrite::failed(noAnswerText());
    if (!out.ok)
        qCWarning(lcSecureStorage).noquote()
            << QStringLiteral("[SecureStorage] Keychain unavailable on write (") + out.error +
                   QStringLiteral(") — falling back to a local key file.");
    co_return out.ok;
}

std::optional<QByteArray>
SecureStorageDesktop::usableCredentialKey(const CredentialRead &answer) const
{
    if (answer.status != CredentialRead::Status::Value)
        return std::nullopt;
    auto key = strictBase64(answer.value.trimmed().toLatin1());
    if (key && key->size() == AesGcmBoxCodec::kKeySize)
        return key;
    if (key)
        wipe(*key);
    qCWarning(lcSecureStorage).noquote()
        << QStringLiteral("[SecureStorage] The keychain entry \"%1\" does not hold a 32-byte key; "
                          "it is left as it is and the local key file is used.")
               .arg(kCredentialKey);
    return std::nullopt;
}

SecureStorageDesktop::FileKey SecureStorageDesktop::readKeyFile() const
{
    FileKey out;
    QFile f(keyFilePath());
    if (!f.exists())
        return out;
    out.state = FileKey::State::Unusable;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] The local key file cannot be read:" << f.errorString();
        return out;
    }
    QByteArray text = f.readAll().trimmed();
    auto decoded = strictBase64(text);
    wipe(text);
    if (decoded && decoded->size() == AesGcmBoxCodec::kKeySize) {
        // Written unprotected by an earlier version.
        out.state = FileKey::State::LegacyPlain;
        out.key = *decoded;
    } else if (decoded) {
        auto plain = m_protector.unprotect(*decoded);
        if (plain && plain->size() == AesGcmBoxCodec::kKeySize) {
            out.state = FileKey::State::Protected;
            out.key = *plain;
        }
        if (plain)
            wipe(*plain);
    }
    if (decoded)
        wipe(*decoded);
    if (out.state == FileKey::State::Unusable)
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] The local key file holds no usable key.";
    return out;
}

void SecureStorageDesktop::writeKeyFile(const QByteArray &key) const
{
    QByteArray text;
    try {
        text = m_protector.protect(key).toBase64();
    } catch (const DataProtectionError &e) {
        throw SecureStorageError(std::string("cannot protect the key file: ") + e.what());
    }
    writePrivateFileAtomically(keyFilePath(), text);
    wipe(text);
}

QCoro::Task<QByteArray>
SecureStorageDesktop::keyForEmptyBox(const CredentialRead &credential,
                                     const std::optional<QByteArray> &credentialKey,
                                     const FileKey &file)
{
    // Nothing to decrypt, so no key can be wrong: the keyring first, then the key file.
    if (credentialKey) {
        m_keyInCredential = true;
        co_return *credentialKey;
    }
    if (credential.status == CredentialRead::Status::NoEntry) {
        QByteArray key = secureRandomBytes(AesGcmBoxCodec::kKeySize);
        const bool written = co_await writeCredential(key);
        if (written) {
            m_keyInCredential = true;
            co_return key;
        }
        wipe(key);
    }
    if (file.state == FileKey::State::LegacyPlain || file.state == FileKey::State::Protected)
        co_return file.key;
    QByteArray key = secureRandomBytes(AesGcmBoxCodec::kKeySize);
    writeKeyFile(key);
    m_keyInFile = true;
    co_return key;
}

QCoro::Task<QByteArray> SecureStorageDesktop::keyForFreshStart(const CredentialRead &credential)
{
    // An entry that holds another key is never overwritten: the new key then goes to the file.
    QByteArray key = secureRandomBytes(AesGcmBoxCodec::kKeySize);
    if (credential.status == CredentialRead::Status::NoEntry) {
        const bool written = co_await writeCredential(key);
        if (written) {
            m_keyInCredential = true;
            co_return key;
        }
    }
    writeKeyFile(key);
    m_keyInFile = true;
    co_return key;
}

QString SecureStorageDesktop::moveBoxAside(const QString &why)
{
    const QString base =
        kAsidePrefix + m_clock.nowUtc().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString name = base;
    for (int n = 2; m_store.boxExists(name); ++n)
        name = base + u'_' + QString::number(n);
    m_store.renameBox(kBoxName, name);
    qCWarning(lcSecureStorage).noquote()
        << QStringLiteral("[SecureStorage] \"%1\" cannot be opened (%2); it was moved aside as "
                          "\"%3\" and a new empty box was started.")
               .arg(kBoxName, why, name);
    return name;
}

void SecureStorageDesktop::migrateLegacyBox(Box &box)
{
    if (!m_store.boxExists(kLegacyBoxName))
        return;
    std::vector<std::pair<QString, Json>> carried;
    for (const auto &[key, stored] : m_store.readRaw(kLegacyBoxName)) {
        const auto value = parseJson(stored);
        if (!value || !value->is_string() || box.contains(key))
            continue;
        carried.emplace_back(key, *value);
    }
    m_store.transaction([&] {
        if (!carried.empty())
            box.putAll(carried);
        m_store.deleteBox(kLegacyBoxName);
    });
    qCDebug(lcSecureStorage).noquote()
        << QStringLiteral("[SecureStorage] Carried %1 entries over from \"%2\" and deleted it.")
               .arg(carried.size())
               .arg(kLegacyBoxName);
    scrubFreedPages();
}

void SecureStorageDesktop::scrubFreedPages()
{
    // The legacy box held tokens in clear text; dropping its table only frees its pages. A
    // VACUUM rewrites the file without them and the truncating checkpoint empties the WAL.
    const QString connection = QStringLiteral("orvel_secure_scrub_%1").arg(quintptr(this), 0, 16);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_store.databasePath());
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("VACUUM")) ||
                !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                failure = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        qCWarning(lcSecureStorage).noquote()
            << "[SecureStorage] Could not compact the box database after the carry-over:"
            << failure;
}

std::shared_ptr<const BoxCodec> SecureStorageDesktop::sealingCodec() const
{
    return m_codec;
}

} // namespace orvel
