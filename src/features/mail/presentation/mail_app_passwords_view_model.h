#pragma once

#include "features/mail/domain/mail_entities.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// "IMAP: host:993 (SSL)", "SMTP: host:465 (SSL)", "Login: name".
QStringList mailClientSettingsLines(const MailClientSettings &settings);

// The mailbox's application passwords: list, create (the password is handed to the sheet once
// and kept nowhere else), revoke.
class MailAppPasswordsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app passwords route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QStringList settingsLines READ settingsLines NOTIFY changed)
    Q_PROPERTY(QVariantList passwords READ passwords NOTIFY changed)
public:
    struct Deps
    {
        IMailRepository *repository = nullptr;
        std::function<void(const QString &text)> copyText;
    };

    explicit MailAppPasswordsViewModel(Deps deps, QObject *parent = nullptr);
    ~MailAppPasswordsViewModel() override;

    bool loading() const { return m_loading; }
    // Empty without client settings.
    QStringList settingsLines() const;
    // {id, label, created} per password, in the service's order.
    QVariantList passwords() const;
    const std::vector<MailAppPasswordEntity> &records() const { return m_passwords; }

    // The revoke dialog's title for a password's label.
    Q_INVOKABLE QString revokeTitle(const QString &label) const;
    Q_INVOKABLE void create(const QString &label);
    Q_INVOKABLE void revoke(const QString &id);
    Q_INVOKABLE void copyPassword(const QString &password);

signals:
    void changed();
    // The new password for the sheet; shown once.
    void passwordCreated(const QString &label, const QString &password);
    void notice(const QString &text);

private:
    QCoro::Task<> load();
    QCoro::Task<> runCreate(QString label);
    QCoro::Task<> runRevoke(QString id);

    Deps m_deps;
    bool m_loading = true;
    std::optional<MailAccountEntity> m_account;
    std::vector<MailAppPasswordEntity> m_passwords;
};

} // namespace orvel
