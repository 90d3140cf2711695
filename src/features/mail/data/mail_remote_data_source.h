#pragma once

#include "core/utils/alive_token.h"
#include "features/mail/domain/mail_entities.h"
#include "core/utils/turn_budget.h"

namespace orvel {

class DioClient;

// The body of POST "/mail/messages": "inReplyTo" and "attachments" only when there are some.
Json mailSendBody(const QString &to, const QString &subject, const QString &text,
                  const std::optional<QString> &inReplyTo,
                  const std::vector<MailOutgoingAttachment> &attachments);

// Characters of attachment text handled in one step while a send body is built.
inline constexpr qsizetype kMailBodySlice = 32 * 1024;

// The JSON text of mailSendBody, written in steps of attachment text, letting the event loop
// run once a turn's share is used (TurnBudget): the text of 10 MiB of attachments is
// 14 MB, too much for one turn of the GUI thread. Throws std::invalid_argument when an
// attachment's content is not Base64 text. `turnShareNs`: see TurnBudget.
QCoro::Task<QByteArray> mailSendBodyText(QString to, QString subject, QString text,
                                         std::optional<QString> inReplyTo,
                                         std::vector<MailOutgoingAttachment> attachments,
                                         qint64 turnShareNs = TurnBudget::kShareNs);

// Every mail request, through the shared HTTP client. Failures come as ApiException; answers
// that do not fit as JsonFormatError.
class MailRemoteDataSource
{
public:
    explicit MailRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~MailRemoteDataSource() = default;

    virtual QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart);
    virtual QCoro::Task<MailAccountEntity> getAccount();
    virtual QCoro::Task<MailAccountEntity> createAccount(QString localpart);
    virtual QCoro::Task<qint64> getUnreadCount();
    virtual QCoro::Task<std::vector<MailFolderEntity>> getFolders();
    virtual QCoro::Task<> createFolder(QString name);
    virtual QCoro::Task<> deleteFolder(QString path);
    virtual QCoro::Task<MailPage> getMessages(std::optional<qint64> beforeUid, QString folder);
    virtual QCoro::Task<MailMessageEntity> getMessage(qint64 uid, QString folder);
    virtual QCoro::Task<> deleteMessage(qint64 uid, QString folder);
    virtual QCoro::Task<> setSeen(qint64 uid, bool seen, QString folder);
    virtual QCoro::Task<> moveMessage(qint64 uid, QString fromFolder, QString toFolder);
    virtual QCoro::Task<> sendMessage(QString to, QString subject, QString text,
                                      std::optional<QString> inReplyTo,
                                      std::vector<MailOutgoingAttachment> attachments);
    virtual QCoro::Task<std::optional<qint64>> saveDraft(QString to, QString subject, QString text,
                                                         std::optional<qint64> replaceUid);
    virtual QCoro::Task<QByteArray> downloadAttachment(qint64 uid, qint64 index, QString folder);
    virtual QCoro::Task<std::vector<MailAppPasswordEntity>> listAppPasswords();
    virtual QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label);
    // The id travels as one encoded path segment; "", "." and ".." are refused before sending.
    virtual QCoro::Task<> revokeAppPassword(QString id);

private:
    DioClient &m_dio;
    AliveToken m_alive;
};

// Forwards each call to the data source unchanged.
class MailRepositoryImpl final : public IMailRepository
{
public:
    explicit MailRepositoryImpl(MailRemoteDataSource &remote) : m_remote(remote) {}

    QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart) override
    {
        return m_remote.checkAvailability(std::move(localpart));
    }
    QCoro::Task<MailAccountEntity> getAccount() override { return m_remote.getAccount(); }
    QCoro::Task<MailAccountEntity> createAccount(QString localpart) override
    {
        return m_remote.createAccount(std::move(localpart));
    }
    QCoro::Task<qint64> getUnreadCount() override { return m_remote.getUnreadCount(); }
    QCoro::Task<std::vector<MailFolderEntity>> getFolders() override
    {
        return m_remote.getFolders();
    }
    QCoro::Task<> createFolder(QString name) override
    {
        return m_remote.createFolder(std::move(name));
    }
    QCoro::Task<> deleteFolder(QString path) override
    {
        return m_remote.deleteFolder(std::move(path));
    }
    QCoro::Task<MailPage> getMessages(std::optional<qint64> beforeUid, QString folder) override
    {
        return m_remote.getMessages(beforeUid, std::move(folder));
    }
    QCoro::Task<MailMessageEntity> getMessage(qint64 uid, QString folder) override
    {
        return m_remote.getMessage(uid, std::move(folder));
    }
    QCoro::Task<> deleteMessage(qint64 uid, QString folder) override
    {
        return m_remote.deleteMessage(uid, std::move(folder));
    }
    QCoro::Task<> setSeen(qint64 uid, bool seen, QString folder) override
    {
        return m_remote.setSeen(uid, seen, std::move(folder));
    }
    QCoro::Task<> moveMessage(qint64 uid, QString fromFolder, QString toFolder) override
    {
        return m_remote.moveMessage(uid, std::move(fromFolder), std::move(toFolder));
    }
    QCoro::Task<> sendMessage(QString to, QString subject, QString text,
                              std::optional<QString> inReplyTo,
                              std::vector<MailOutgoingAttachment> attachments) override
    {
        return m_remote.sendMessage(std::move(to), std::move(subject), std::move(text),
                                    std::move(inReplyTo), std::move(attachments));
    }
    QCoro::Task<std::optional<qint64>> saveDraft(QString to, QString subject, QString text,
                                                 std::optional<qint64> replaceUid) override
    {
        return m_remote.saveDraft(std::move(to), std::move(subject), std::move(text), replaceUid);
    }
    QCoro::Task<QByteArray> downloadAttachment(qint64 uid, qint64 index, QString folder) override
    {
        return m_remote.downloadAttachment(uid, index, std::move(folder));
    }
    QCoro::Task<std::vector<MailAppPasswordEntity>> listAppPasswords() override
    {
        return m_remote.listAppPasswords();
    }
    QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label) override
    {
        return m_remote.createAppPassword(std::move(label));
    }
    QCoro::Task<> revokeAppPassword(QString id) override
    {
        return m_remote.revokeAppPassword(std::move(id));
    }

private:
    MailRemoteDataSource &m_remote;
};

} // namespace orvel
