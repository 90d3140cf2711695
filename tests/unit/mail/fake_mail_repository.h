/*
 * Plays the mail service for tests from plain public fields, with no network. Each overridden call
 * is a coroutine that passes through the private step() and then answers from the fields or
 * changes them. step() logs the call, waits if the operation is held and throws if a failure is
 * set, so a test controls both the timing and the outcome of an answer. Answers are read after
 * that wait, so a field changed while a call is held shows in its result.
 */
#pragma once

#include "core/api/api_exception.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"

#include <QObject>
#include <QStringList>
#include <map>
#include <qcoro/qcorosignal.h>

namespace orvel::test {

// Opens every call waiting on it at once.
class MailGate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

inline MailAccountEntity sampleMailAccount()
{
    return MailAccountEntity{QStringLiteral("me@mail.example"), QStringLiteral("me"),
                             QStringLiteral("mail.example"), QStringLiteral("active"),
                             MailClientSettings{QStringLiteral("imap.mail.example"), 993, 465,
                                                QStringLiteral("me@mail.example")}};
}

// Sender and subject come from the uid: 7 gives "Sender 7" and "Subject 7". Other fields keep
// their defaults.
inline MailListItemEntity mailItem(qint64 uid, bool seen = false)
{
    MailListItemEntity item;
    item.uid = uid;
    item.from = QStringLiteral("Sender %1").arg(uid);
    item.subject = QStringLiteral("Subject %1").arg(uid);
    item.seen = seen;
    return item;
}

// The path fills the first and third fields, and the fourth is fixed at 0. The values are matched
// by position, so the order must follow the struct.
inline MailFolderEntity mailFolder(const QString &path, const QString &role, qint64 unseen = 0)
{
    return MailFolderEntity{path, role, path, 0, unseen};
}

// A mailbox in memory. Each operation is recorded as "op arg arg"; an operation named in
// `failures` throws that error; one in `held` waits for release(). Pages are looked up by
// folder and cursor ("INBOX|" for the first page, "INBOX|26" for the one before 26).
class FakeMailRepository final : public IMailRepository
{
public:
    // Empty makes getAccount() throw a 404. createAccount() leaves this field alone, so a test
    // that needs the new account to be found afterwards sets it itself.
    std::optional<MailAccountEntity> account = sampleMailAccount();
    std::map<QString, MailPage> pages;
    std::vector<MailFolderEntity> folders{mailFolder(QStringLiteral("INBOX"), QStringLiteral("inbox"), 3),
                                          mailFolder(QStringLiteral("Drafts"), QStringLiteral("drafts")),
                                          mailFolder(QStringLiteral("Work"), QStringLiteral("custom"))};
    // Keyed by the operation name without arguments: an entry for "getMessages" fails every folder
    // and page, and stays in force until the test removes it.
    std::map<QString, std::exception_ptr> failures;
    QSet<QString> held;
    MailMessageEntity message;
    MailAvailabilityEntity availability;
    std::vector<MailAppPasswordEntity> passwords;
    std::optional<QString> createdPassword = QStringLiteral("s3cret-pass");
    // Filled before the wait and the failure check, so held and refused calls are listed too.
    QStringList calls;
    // The arguments of the last send.
    QString sentTo, sentSubject, sentText;
    std::optional<QString> sentInReplyTo;
    std::vector<MailOutgoingAttachment> sentAttachments;
    std::optional<qint64> draftReplaceUid;

    void release(const QString &op)
    {
        // The hold is lifted before the signal, so a call of the same operation started by resumed
        // code passes straight through instead of waiting for a second signal.
        held.remove(op);
        gate(op).opened();
    }
    // Matches by prefix: "getMessage" counts "getMessages INBOX|" as well, while "setSeen 9 true
    // INBOX" narrows the count to one message and flag.
    int callCount(const QString &prefix) const
    {
        int n = 0;
        for (const QString &c : calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart) override
    {
        co_await step(QStringLiteral("checkAvailability"), localpart);
        MailAvailabilityEntity a = availability;
        // A localpart set by the test wins; otherwise the answer names the one asked for.
        if (a.localpart.isEmpty())
            a.localpart = localpart;
        co_return a;
    }
    QCoro::Task<MailAccountEntity> getAccount() override
    {
        co_await step(QStringLiteral("getAccount"));
        // Checked after step(), so an error set in `failures` for getAccount comes before this
        // 404.
        if (!account)
            throw ApiException(404, QStringLiteral("mail_account_not_found"));
        co_return copyOf(*account);
    }
    QCoro::Task<MailAccountEntity> createAccount(QString localpart) override
    {
        co_await step(QStringLiteral("createAccount"), localpart);
        co_return sampleMailAccount();
    }
    QCoro::Task<qint64> getUnreadCount() override
    {
        co_await step(QStringLiteral("getUnreadCount"));
        // Derived from the same folders that getFolders() returns, so both answers agree; the
        // default folders give 3.
        co_return mailInboxUnseen(folders);
    }
    QCoro::Task<std::vector<MailFolderEntity>> getFolders() override
    {
        co_await step(QStringLiteral("getFolders"));
        co_return copyOf(folders);
    }
    QCoro::Task<> createFolder(QString name) override
    {
        co_await step(QStringLiteral("createFolder"), name);
        addFolder(name);
    }
    QCoro::Task<> deleteFolder(QString path) override
    {
        co_await step(QStringLiteral("deleteFolder"), path);
        std::erase_if(folders, [&](const MailFolderEntity &f) { return f.path == path; });
    }
    QCoro::Task<MailPage> getMessages(std::optional<qint64> beforeUid, QString folder) override
    {
        const QString key = folder + u'|' + (beforeUid ? QString::number(*beforeUid) : QString());
        co_await step(QStringLiteral("getMessages"), key);
        // A key with no entry yields a default page, not an error, because the map's operator[]
        // creates one.
        co_return copyOf(pages[key]);
    }
    QCoro::Task<MailMessageEntity> getMessage(qint64 uid, QString folder) override
    {
        co_await step(QStringLiteral("getMessage"), QString::number(uid) + u' ' + folder);
        co_return copyOf(message);
    }
    // Only the call is logged: `pages` stays as it was, so a reload lists the message again.
    // setSeen() and moveMessage() work the same way.
    QCoro::Task<> deleteMessage(qint64 uid, QString folder) override
    {
        co_await step(QStringLiteral("deleteMessage"), QString::number(uid) + u' ' + folder);
    }
    QCoro::Task<> setSeen(qint64 uid, bool seen, QString folder) override
    {
        const QString flag = seen ? QStringLiteral(" true ") : QStringLiteral(" false ");
        co_await step(QStringLiteral("setSeen"), QString::number(uid) + flag + folder);
    }
    QCoro::Task<> moveMessage(qint64 uid, QString fromFolder, QString toFolder) override
    {
        co_await step(QStringLiteral("moveMessage"),
                      QString::number(uid) + u' ' + fromFolder + u' ' + toFolder);
    }
    QCoro::Task<> sendMessage(QString to, QString subject, QString text,
                              std::optional<QString> inReplyTo,
                              std::vector<MailOutgoingAttachment> attachments) override
    {
        // Stored before step(), so a held or refused send still shows what it was given.
        sentTo = to;
        sentSubject = subject;
        sentText = text;
        sentInReplyTo = inReplyTo;
        sentAttachments = attachments;
        co_await step(QStringLiteral("sendMessage"), to);
    }
    QCoro::Task<std::optional<qint64>> saveDraft(QString to, QString, QString,
                                                 std::optional<qint64> replaceUid) override
    {
        draftReplaceUid = replaceUid;
        co_await step(QStringLiteral("saveDraft"), to);
        co_return 77;
    }
    QCoro::Task<QByteArray> downloadAttachment(qint64 uid, qint64 index, QString folder) override
    {
        co_await step(QStringLiteral("downloadAttachment"),
                      QString::number(uid) + u' ' + QString::number(index) + u' ' + folder);
        co_return QByteArrayLiteral("file body");
    }
    QCoro::Task<std::vector<MailAppPasswordEntity>> listAppPasswords() override
    {
        co_await step(QStringLiteral("listAppPasswords"));
        co_return copyOf(passwords);
    }
    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label) override
    {
        co_await step(QStringLiteral("createAppPassword"), label);
        // The id follows the current list size: with an empty list the first one is "id1", the
        // next "id2".
        MailAppPasswordEntity p{QStringLiteral("id%1").arg(passwords.size() + 1), label,
                                std::nullopt, std::nullopt};
        passwords.push_back(p);
        // Set after the stored copy was made, so listAppPasswords() returns this entry without its
        // password; only the creation answer carries it.
        p.password = createdPassword;
        co_return p;
    }
    QCoro::Task<> revokeAppPassword(QString id) override
    {
        co_await step(QStringLiteral("revokeAppPassword"), id);
        std::erase_if(passwords, [&](const MailAppPasswordEntity &p) { return p.id == id; });
    }

private:
    // QCoro's co_return moves from any lvalue it is given: members go back as copies.
    template <typename T> static T copyOf(const T &value) { return value; }
    void addFolder(const QString &name) { folders.push_back(mailFolder(name, QStringLiteral("custom"))); }
    // Creates the gate on first use and then keeps it, so the waiting call and release() reach the
    // same object and the reference stays valid while a call is suspended.
    MailGate &gate(const QString &op)
    {
        auto &g = m_gates[op];
        if (!g)
            g = std::make_unique<MailGate>();
        return *g;
    }
    QCoro::Task<> step(QString op, QString args = {})
    {
        calls << (args.isEmpty() ? op : op + u' ' + args);
        if (held.contains(op)) {
            MailGate &g = gate(op);
            co_await qCoro(&g, &MailGate::opened);
        }
        // Looked up after the wait, so an error added during the hold also hits calls already
        // waiting. The folder race test relies on this to make a late answer fail.
        const auto it = failures.find(op);
        if (it != failures.end())
            std::rethrow_exception(it->second);
    }

    std::map<QString, std::unique_ptr<MailGate>> m_gates;
};

} // namespace orvel::test
