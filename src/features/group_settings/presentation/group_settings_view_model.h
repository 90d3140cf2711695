#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/group_settings/presentation/group_members_model.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The picked picture made ready for the group: scaled down to fit 512 by 512 and written as
// JPEG of quality 80. Empty for a null image.
QByteArray groupPictureJpeg(const QImage &image);

// A group's details page: draws the messenger state of the group and sends its changes as
// events; its one request is the picture upload.
class GroupSettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::GroupMembersModel *members READ members CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool hasDescription READ hasDescription NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(bool privileged READ privileged NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool slowMode READ slowMode NOTIFY changed)
    Q_PROPERTY(bool topicsEnabled READ topicsEnabled NOTIFY changed)
    Q_PROPERTY(QString autoDeleteText READ autoDeleteText NOTIFY changed)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(QString pictureSheetTitle READ pictureSheetTitle NOTIFY changed)

public:
    struct Deps
    {
        QPointer<MessengerStatePort> messenger;
        QString conversationId;
        // POST "/messenger/files" with the form; the decoded answer. Failures throw.
        std::function<QCoro::Task<Json>(MultipartForm)> upload;
        std::function<void(const QString &)> push;
        std::function<void(const QString &)> go;
        // Opens the shared media page of the conversation.
        std::function<void(const QString &conversationId)> openSharedMedia;
        // Whether a camera is there to take the picture from.
        bool cameraAvailable = false;
    };

    explicit GroupSettingsViewModel(Deps deps, QObject *parent = nullptr);

    GroupMembersModel *members() const { return m_members; }
    QString name() const;
    QString description() const;
    bool hasDescription() const { return !description().isEmpty(); }
    QString avatarUrl() const;
    QString viewerRole() const;
    bool privileged() const;
    bool isOwner() const;
    bool muted() const;
    bool slowMode() const;
    bool topicsEnabled() const;
    QString autoDeleteText() const;
    int memberCount() const;
    bool uploading() const { return m_uploading; }
    bool cameraAvailable() const { return m_deps.cameraAvailable; }
    QString pictureSheetTitle() const;

    // Editors: the name is sent when its trimmed text is not empty and differs from the name
    // the editor opened with; the description always, trimmed.
    Q_INVOKABLE void saveName(const QString &text, const QString &openedWith);
    Q_INVOKABLE void saveDescription(const QString &text);
    Q_INVOKABLE void setMuted(bool muted);
    Q_INVOKABLE void setSlowMode(bool on);
    Q_INVOKABLE void setTopicsEnabled(bool on);
    // 0 turns auto-deletion off.
    Q_INVOKABLE void setAutoDeleteDays(int days);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void deleteGroup();
    Q_INVOKABLE void openSharedMedia();
    Q_INVOKABLE void openAddMembers();
    Q_INVOKABLE void openMember(const QString &userId);
    Q_INVOKABLE void changeRole(const QString &userId, const QString &role);
    Q_INVOKABLE void removeMember(const QString &userId);
    // The picture from a local file the user picked, or a still the camera took.
    Q_INVOKABLE void uploadPictureFile(const QUrl &file);
    Q_INVOKABLE void uploadPicture(const QImage &image);

    // The group's record in the messenger state, when it is there.
    const ConversationEntity *group() const;

signals:
    void changed();
    void uploadingChanged();
    // A short message at the bottom of the page.
    void notice(const QString &text, bool isError);

private:
    void onState();
    void send(MessengerEvent event);
    QCoro::Task<> upload(QByteArray jpeg);
    QCoro::Task<> uploadFile(QUrl file);

    Deps m_deps;
    GroupMembersModel *m_members;
    bool m_uploading = false;
    // The uploaded address the confirmation waits for in the group's record.
    std::optional<QString> m_awaitedAvatar;
};

} // namespace orvel
