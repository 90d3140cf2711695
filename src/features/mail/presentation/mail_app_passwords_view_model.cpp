/*
 * Keeps the list of application passwords for a QML screen and carries out creating, revoking and
 * copying them. The constructor starts load(), and runCreate() and runRevoke() await it again
 * after a successful change, so rows appear and vanish only by reloading. The coroutines hold a
 * QPointer to the view model and test it after a wait before they touch members. Failed service
 * calls are swallowed, and the data shown before them stays.
 */
#include "features/mail/presentation/mail_app_passwords_view_model.h"

#include "core/utils/run_detached.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

QStringList mailClientSettingsLines(const MailClientSettings &s)
{
    return {QStringLiteral("IMAP: %1:%2 (SSL)").arg(s.host).arg(s.imapPort),
            QStringLiteral("SMTP: %1:%2 (SSL)").arg(s.host).arg(s.smtpPort),
            QStringLiteral("Login: ") + s.login};
}

MailAppPasswordsViewModel::MailAppPasswordsViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    runDetached(load(), QStringLiteral("MailAppPasswords"));
}

MailAppPasswordsViewModel::~MailAppPasswordsViewModel() = default;

QCoro::Task<> MailAppPasswordsViewModel::load()
{
    QPointer<MailAppPasswordsViewModel> self(this);
    try {
        // Both replies are gathered in locals and stored together, so a failure of the second call
        // does not leave a new account beside an old list.
        MailAccountEntity account;
        account = co_await m_deps.repository->getAccount();
        if (!self)
            co_return;
        std::vector<MailAppPasswordEntity> list;
        list = co_await m_deps.repository->listAppPasswords();
        if (!self)
            co_return;
        m_account = std::move(account);
        m_passwords = std::move(list);
        // Passwords are shown once, in the sheet; the list keeps none.
        for (MailAppPasswordEntity &p : m_passwords)
            p.password.reset();
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    // Reached after a failure too: loading ends, and the earlier account and list, or none, stay
    // in place.
    m_loading = false;
    emit changed();
}

QStringList MailAppPasswordsViewModel::settingsLines() const
{
    if (!m_account || !m_account->clientSettings)
        return {};
    return mailClientSettingsLines(*m_account->clientSettings);
}

QVariantList MailAppPasswordsViewModel::passwords() const
{
    QVariantList out;
    for (const MailAppPasswordEntity &p : m_passwords) {
        // The time is shown in the user's local zone; a record without createdAt gets an empty
        // string.
        const QString created =
            p.createdAt ? p.createdAt->toQDateTime().toLocalTime().toString(
                              QStringLiteral("yyyy-MM-dd HH:mm"))
                        : QString();
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("label"), p.label},
                           {QStringLiteral("created"), created}};
    }
    return out;
}

QString MailAppPasswordsViewModel::revokeTitle(const QString &label) const
{
    return Localization::instance().current().mailAppPasswordRevoke() + QStringLiteral(": ") + label
           + u'?';
}

void MailAppPasswordsViewModel::create(const QString &label)
{
    const QString trimmed = label.trimmed();
    if (!trimmed.isEmpty())
        runDetached(runCreate(trimmed), QStringLiteral("MailAppPasswords"));
}

// The label is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> MailAppPasswordsViewModel::runCreate(QString label)
{
    QPointer<MailAppPasswordsViewModel> self(this);
    MailAppPasswordEntity created;
    try {
        created = co_await m_deps.repository->createAppPassword(label);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self)
        co_return;
    // load() erases the passwords from the records it stores, so the new one is handed out from
    // `created`. As load() catches its own failures, the password is still announced when only the
    // refresh went wrong.
    co_await load();
    if (self && created.password)
        emit passwordCreated(created.label, *created.password);
}

void MailAppPasswordsViewModel::revoke(const QString &id)
{
    runDetached(runRevoke(id), QStringLiteral("MailAppPasswords"));
}

QCoro::Task<> MailAppPasswordsViewModel::runRevoke(QString id)
{
    QPointer<MailAppPasswordsViewModel> self(this);
    try {
        co_await m_deps.repository->revokeAppPassword(id);
    } catch (const std::exception &) {
        // Nothing changed at the service as far as is known, so the list is not reloaded.
        co_return;
    }
    if (self)
        co_await load();
}

void MailAppPasswordsViewModel::copyPassword(const QString &password)
{
    if (m_deps.copyText)
        m_deps.copyText(password);
    emit notice(Localization::instance().current().mailAppPasswordCopied());
}

} // namespace orvel
