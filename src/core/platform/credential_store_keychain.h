#pragma once

#include "core/platform/credential_store.h"

namespace orvel {

// The credential store over QtKeychain (Secret Service / KWallet, Windows Credential Manager,
// macOS Keychain). The plain-text fall-back of QtKeychain is off: without a keyring every
// call is a failure and the caller decides what to do.
class KeychainCredentialStore final : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Orvel ID"));

    QCoro::Task<CredentialRead> read(QString key) override;
    QCoro::Task<CredentialWrite> write(QString key, QString value) override;
    QCoro::Task<CredentialWrite> remove(QString key) override;

private:
    QString m_service;
};

} // namespace orvel
