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
// that no stored key opens is moved aside, not emptied.
class SecureStorageDesktop final : public SecureStorage
{
public:
    static inline const QString kBoxName = QStringLiteral("secure_box_v2");
    static inline const QString kLegacyBoxName = QStringLiteral("auth_tokens");
    static inline const QString kCredentialKey = QStringLiteral("hive_aes_key_v2");
    static inline const QString kKeyFileName = QStringLiteral(".secure_box_v2.key");
    static inline const QString kCheckKey = QStringLiteral("__crypto_check__");
    static inline const QString kAsidePrefix = QStringLiteral("secure_box_v2_unreadable_");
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

    QString keyFilePath() const;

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
    void migrateLegacyBox(Box &box);
    void scrubFreedPages();

    BoxStore &m_store;
    QString m_dataDir;
    CredentialStore &m_credentials;
    DataProtector &m_protector;
    Clock &m_clock;
    Box *m_box = nullptr;
    std::shared_ptr<const AesGcmBoxCodec> m_codec;
    // Every wait of the opening is on the keyring: ended meanwhile, the opening stops there.
    AliveToken m_alive;
};

} // namespace orvel
