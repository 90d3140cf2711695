#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/secure_storage.h"

#include <QByteArray>
#include <map>

namespace orvel {

class AesGcmBoxCodec;
class Box;
struct CredentialRead;

// The encrypted box "secure_box_v2" of the shared box database. Its 32-byte key lives in the
// credential store ("hive_aes_key_v2") or, when that store cannot be used, in the protected
// key file ".secure_box_v2.key" of the data directory. Opening never throws data away: a box
// that no stored key opens is moved aside, not emptied, unless its key was destroyed on
// purpose (destroyKey()), when it is dropped. A disk that refuses a new key or box then leaves
// the run with a store in memory whose writes fail as on a full disk.
class SecureStorageDesktop final : public SecureStorage
{
public:
    static inline const QString kBoxName = QStringLiteral("secure_box_v2");
    static inline const QString kLegacyBoxName = QStringLiteral("auth_tokens");
    static inline const QString kCredentialKey = QStringLiteral("hive_aes_key_v2");
    static inline const QString kKeyFileName = QStringLiteral(".secure_box_v2.key");
    static inline const QString kCheckKey = QStringLiteral("__crypto_check__");
    static inline const QString kAsidePrefix = QStringLiteral("secure_box_v2_unreadable_");
    // Beside the box after destroyKey(): an empty mark (the box went with its key on purpose)
    // and what the device keeps, protected like the key file, for the next box.
    static inline const QString kKeyDestroyedName = QStringLiteral(".secure_box_v2.key_destroyed");
    static inline const QString kKeptName = QStringLiteral(".secure_box_v2.kept");
    // A new box being filled before it takes the place of one whose key was destroyed.
    static inline const QString kRenewingBoxName = QStringLiteral("secure_box_v2_renewing");
    static constexpr qint64 kCredentialTimeoutMs = 4000;

    SecureStorageDesktop(BoxStore &store, QString dataDir, CredentialStore &credentials,
                         DataProtector &protector, Clock &clock);
    ~SecureStorageDesktop() override;

    // Throws SecureStorageError (directory, key file) or a BoxStore error.
    QCoro::Task<> initialize() override;
    bool isOpen() const override;

    std::optional<QString> read(const QString &key) const override;
    void write(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    void apply(const std::vector<Change> &changes) override;
    void deleteAll() override;
    std::shared_ptr<const BoxCodec> sealingCodec() const override;
    QCoro::Task<> destroyKey(QStringList keep) override;
    bool deviceEntriesLost() const override;

    QString keyFilePath() const;
    // The disk refused a new key or box: this run's store lives in memory.
    bool isVolatile() const { return m_volatile; }

private:
    struct FileKey
    {
        enum class State { Missing, Unusable, LegacyPlain, Protected };
        State state = State::Missing;
        QByteArray key;
    };

    Box &openBox() const;
    QCoro::Task<CredentialRead> readCredential();
    QCoro::Task<bool> writeCredential(const QByteArray &key);
    std::optional<QByteArray> usableCredentialKey(const CredentialRead &answer) const;
    FileKey readKeyFile() const;
    void writeKeyFile(const QByteArray &key) const;
    QCoro::Task<QByteArray> keyForEmptyBox(const CredentialRead &credential,
                                           const std::optional<QByteArray> &credentialKey,
                                           const FileKey &file);
    QCoro::Task<QByteArray> keyForFreshStart(const CredentialRead &credential);
    QString moveBoxAside(const QString &why);
    QString pathIn(const QString &name) const { return m_dataDir + u'/' + name; }
    void startVolatile(const QString &why);
    std::map<QString, QString> readKept() const;
    void takeKept(Box &box);
    // Before a write once the key was destroyed: a new box under a new key.
    void renewDestroyedKey();
    void checkWritable();
    void migrateLegacyBox(Box &box);
    void scrubFreedPages();

    BoxStore &m_store;
    QString m_dataDir;
    CredentialStore &m_credentials;
    DataProtector &m_protector;
    Clock &m_clock;
    Box *m_box = nullptr;
    std::shared_ptr<const AesGcmBoxCodec> m_codec;
    // Where the box's key is kept (both when the keyring got it back from the file).
    bool m_keyInCredential = false;
    bool m_keyInFile = false;
    bool m_keyDestroyed = false;
    bool m_volatile = false;
    std::map<QString, QString> m_memory;
    // Every wait of the opening is on the keyring: ended meanwhile, the opening stops there.
    AliveToken m_alive;
};

} // namespace orvel
