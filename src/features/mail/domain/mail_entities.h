#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace orvel {

class AppLocalizations;

// The inbox's path wherever a folder is needed before the folder list is known.
inline const QString kMailInbox = QStringLiteral("INBOX");

// How an outside mail program connects to the mailbox.
struct MailClientSettings
{
    QString host;
    qint64 imapPort = 0;
    qint64 smtpPort = 0;
    QString login;

    static MailClientSettings fromJson(const Json &json);
    bool operator==(const MailClientSettings &) const = default;
};

// The user's mailbox.
struct MailAccountEntity
{
    QString address;
    QString localpart;
    QString domain;
    QString status;
    std::optional<MailClientSettings> clientSettings;

    // Throws JsonFormatError naming the field that does not fit.
    static MailAccountEntity fromJson(const Json &json);
    bool operator==(const MailAccountEntity &) const = default;
};

// Whether a local part can still be had.
struct MailAvailabilityEntity
{
    QString localpart;
    bool available = false;
    std::optional<QString> reason;

    static MailAvailabilityEntity fromJson(const Json &json);
    bool operator==(const MailAvailabilityEntity &) const = default;
};

struct MailFolderEntity
{
    QString path; // the folder's identity on the server
    QString role = QStringLiteral("custom");
    QString name;
    qint64 total = 0;
    qint64 unseen = 0;

    static MailFolderEntity fromJson(const Json &json);
    bool operator==(const MailFolderEntity &) const = default;
};

struct MailListItemEntity
{
    qint64 uid = 0;
    QString from;
    QString fromAddress;
    QString subject;
    IsoDateTime date;
    bool seen = false;
    QString snippet;
    bool hasAttachments = false;

    static MailListItemEntity fromJson(const Json &json);
    MailListItemEntity copyWith(bool seenFlag) const
    {
        MailListItemEntity copy = *this;
        copy.seen = seenFlag;
        return copy;
    }
    bool operator==(const MailListItemEntity &) const = default;
};

// One page of a folder's messages, newest first; a cursor means older ones exist.
struct MailPage
{
    std::vector<MailListItemEntity> items;
    std::optional<qint64> nextCursor;

    static MailPage fromJson(const Json &json);
    bool operator==(const MailPage &) const = default;
};

struct MailAttachmentEntity
{
    qint64 index = 0;
    QString filename = QStringLiteral("attachment");
    std::optional<QString> contentType;
    std::optional<qint64> size;

    static MailAttachmentEntity fromJson(const Json &json);
    bool operator==(const MailAttachmentEntity &) const = default;
};

struct MailMessageEntity
{
    qint64 uid = 0;
    QString from;
    QString to;
    QString subject;
    IsoDateTime date;
    std::optional<QString> messageId;
    std::optional<QString> html; // kept, never rendered
    QString text;
    std::vector<MailAttachmentEntity> attachments;

    static MailMessageEntity fromJson(const Json &json);
    bool operator==(const MailMessageEntity &) const = default;
};

struct MailAppPasswordEntity
{
    QString id;
    QString label;
    std::optional<IsoDateTime> createdAt;
    std::optional<QString> password; // only in the answer to a creation

    static MailAppPasswordEntity fromJson(const Json &json);
    // The answer to the list request: an array of objects.
    static std::vector<MailAppPasswordEntity> listFromJson(const Json &json);
    bool operator==(const MailAppPasswordEntity &) const = default;
};

struct MailOutgoingAttachment
{
    QString filename;
    QString contentBase64; // standard alphabet, padded, no line breaks

    bool operator==(const MailOutgoingAttachment &) const = default;
};

// The domain of the service's mailboxes, fixed at build time.
QString mailDomain();

// The folder's role text ("Inbox", ...) or, for any other role, its name.
QString mailFolderDisplayName(const MailFolderEntity &folder, const AppLocalizations &texts);
// The icon name of the folder's role.
QString mailFolderIcon(const MailFolderEntity &folder);

// The mailbox as the service exposes it under "/mail".
class IMailRepository
{
public:
    virtual ~IMailRepository() = default;
    virtual QCoro::Task<MailAvailabilityEntity> checkAvailability(QString localpart) = 0;
    virtual QCoro::Task<MailAccountEntity> getAccount() = 0;
    virtual QCoro::Task<MailAccountEntity> createAccount(QString localpart) = 0;
    virtual QCoro::Task<qint64> getUnreadCount() = 0;
    virtual QCoro::Task<std::vector<MailFolderEntity>> getFolders() = 0;
    virtual QCoro::Task<> createFolder(QString name) = 0;
    virtual QCoro::Task<> deleteFolder(QString path) = 0;
    virtual QCoro::Task<MailPage> getMessages(std::optional<qint64> beforeUid, QString folder) = 0;
    virtual QCoro::Task<MailMessageEntity> getMessage(qint64 uid, QString folder) = 0;
    virtual QCoro::Task<> deleteMessage(qint64 uid, QString folder) = 0;
    virtual QCoro::Task<> setSeen(qint64 uid, bool seen, QString folder) = 0;
    virtual QCoro::Task<> moveMessage(qint64 uid, QString fromFolder, QString toFolder) = 0;
    virtual QCoro::Task<> sendMessage(QString to, QString subject, QString text,
                                      std::optional<QString> inReplyTo,
                                      std::vector<MailOutgoingAttachment> attachments) = 0;
    virtual QCoro::Task<std::optional<qint64>> saveDraft(QString to, QString subject, QString text,
                                                         std::optional<qint64> replaceUid) = 0;
    virtual QCoro::Task<QByteArray> downloadAttachment(qint64 uid, qint64 index,
                                                       QString folder) = 0;
    virtual QCoro::Task<std::vector<MailAppPasswordEntity>> listAppPasswords() = 0;
    virtual QCoro::Task<MailAppPasswordEntity> createAppPassword(QString label) = 0;
    virtual QCoro::Task<> revokeAppPassword(QString id) = 0;
};

// Whether a failure means the user has no mailbox: status 404 or the service's code.
bool isMailAccountMissing(const std::exception &error);

} // namespace orvel
