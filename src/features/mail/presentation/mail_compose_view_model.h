#pragma once

#include "features/mail/domain/mail_entities.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The most the attachments of one message may weigh together.
inline constexpr qint64 kMailAttachmentLimit = 10 * 1024 * 1024;

// Bytes of attachments encoded in one step while sending (as many steps per event-loop turn
// as TurnBudget allows); a multiple of 3, so the steps' Base64 texts join into the whole's.
inline constexpr qsizetype kComposeEncodeSlice = 12 * 1024;

// Bytes of a picked file read in one step.
inline constexpr qint64 kComposeReadSlice = 64 * 1024;

// Writing one message: new, a reply or a stored draft continued. Sends it with its
// attachments, and on leaving with unsent text offers to store it as a draft.
class MailComposeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the compose route")
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY fieldsChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY fieldsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool reading READ reading NOTIFY stateChanged)
    Q_PROPERTY(QVariantList attachments READ attachmentList NOTIFY attachmentsChanged)
public:
    enum Leave {
        CloseNow, // nothing worth keeping: close
        AskDraft, // ask whether to store a draft
    };
    Q_ENUM(Leave)

    struct Deps
    {
        IMailRepository *repository = nullptr;
        std::function<void()> close;
    };
    struct Attachment
    {
        QString filename;
        QByteArray bytes;
    };

    // `args`: replyTo, replySubject, replyMessageId, draftUid, draftFolder (all optional).
    MailComposeViewModel(Deps deps, const QVariantMap &args, QObject *parent = nullptr);
    ~MailComposeViewModel() override;

    QString to() const { return m_to; }
    QString subject() const { return m_subject; }
    QString body() const { return m_body; }
    void setTo(const QString &v);
    void setSubject(const QString &v);
    void setBody(const QString &v);
    bool sending() const { return m_sending; }
    // Picked files are still being read: sending waits for them.
    bool reading() const { return m_reading; }
    QVariantList attachmentList() const;
    const std::vector<Attachment> &attachments() const { return m_attachments; }

    // Reads a picked file in steps, after those picked before it, then adds it (see
    // addAttachment). A file that cannot fit next to the attachments already there is refused
    // without reading it.
    Q_INVOKABLE void attachFile(const QUrl &file);
    // Adds the file unless the sum would pass 10 MiB (then a notice); empty content is ignored.
    bool addAttachment(const QString &filename, const QByteArray &bytes);
    Q_INVOKABLE void removeAttachment(int position);
    Q_INVOKABLE void send();
    // What a back action leads to.
    Q_INVOKABLE Leave leaveAction() const;
    Q_INVOKABLE void saveDraftAndClose();
    Q_INVOKABLE void discardAndClose();

signals:
    void fieldsChanged();
    void stateChanged();
    void attachmentsChanged();
    void notice(const QString &text);

private:
    QCoro::Task<> loadDraft(qint64 uid, QString folder);
    QCoro::Task<> readAttachments();
    QCoro::Task<> runSend();
    QCoro::Task<> runSaveDraft();
    void close();

    Deps m_deps;
    QString m_to;
    QString m_subject;
    QString m_body;
    std::optional<QString> m_replyMessageId;
    std::optional<qint64> m_draftUid;
    std::vector<Attachment> m_attachments;
    QStringList m_toRead; // picked files not read yet
    bool m_reading = false;
    bool m_sending = false;
    bool m_sent = false;
};

} // namespace orvel
