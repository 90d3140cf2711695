#pragma once

#include "features/mail/domain/mail_entities.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The extra data of a reply: "replyTo" (the address in the first "<...>" of the sender, else
// the sender trimmed), "replySubject" ("Re: " in front unless it starts with "Re:") and
// "replyMessageId" when the message has one.
QVariantMap mailReplyExtras(const MailMessageEntity &message);
// The folders a message of `currentFolder` can move to, in the list's order.
std::vector<MailFolderEntity> mailMoveTargets(const std::vector<MailFolderEntity> &folders,
                                              const QString &currentFolder);

// One message: header, attachments and the plain-text body; reply, move, mark as unread,
// delete. The HTML part is never shown.
class MailDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the message route")
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    Q_PROPERTY(QString sender READ sender NOTIFY changed)
    Q_PROPERTY(QString toLine READ toLine NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
public:
    enum Status { Loading, Failed, Loaded };
    Q_ENUM(Status)

    struct Deps
    {
        IMailRepository *repository = nullptr;
        std::function<void(const QString &location, const QVariant &extra)> push;
        std::function<void()> close;
        // Hands a saved file to the system (the default application or, for anything but plain
        // documents and media, the folder holding it); false when nothing took it.
        std::function<bool(const QString &path, bool reveal)> openFile;
        QString tempRoot; // the private temporary folder
    };

    MailDetailViewModel(Deps deps, qint64 uid, QString folder, QObject *parent = nullptr);
    ~MailDetailViewModel() override;

    Status status() const { return m_status; }
    QString subject() const { return m_message ? m_message->subject : QString(); }
    QString sender() const { return m_message ? m_message->from : QString(); }
    QString toLine() const;
    QString dateText() const;
    QString body() const { return m_message ? m_message->text : QString(); }
    // {index, filename} per attachment.
    QVariantList attachments() const;

    Q_INVOKABLE void reply();
    // Fetches the folders; moveTargetsReady() follows when there is somewhere to go.
    Q_INVOKABLE void chooseMoveTarget();
    Q_INVOKABLE void moveTo(const QString &path);
    Q_INVOKABLE void markUnread();
    Q_INVOKABLE void deleteMessage();
    Q_INVOKABLE void openAttachment(int position);

signals:
    void changed();
    // {path, label, icon} per folder.
    void moveTargetsReady(const QVariantList &targets);
    void notice(const QString &text);
    // A file was saved (for tests and the status of the chip).
    void attachmentSaved(const QString &path, bool opened);

private:
    QCoro::Task<> load();
    QCoro::Task<> runMoveTargets();
    QCoro::Task<> runMove(QString path);
    QCoro::Task<> runClosingAction(bool remove);
    QCoro::Task<> runOpenAttachment(MailAttachmentEntity attachment);

    Deps m_deps;
    qint64 m_uid;
    QString m_folder;
    Status m_status = Loading;
    std::optional<MailMessageEntity> m_message;
};

} // namespace orvel
