#pragma once

#include "core/utils/json.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CameraPhotoSession;
class Clock;
class ProfileBloc;
class ProfileRemoteDataSource;
struct UserEntity;

// The own profile page over the root's ProfileBloc: which body to draw, every line of the
// page, the nickname and avatar changes and the page's navigation. Asks for a load when made.
class ProfileViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profile route")
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool emailBannerShown READ emailBannerShown NOTIFY changed)
    Q_PROPERTY(QString fullName READ fullName NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // "@name" whenever a username is present (also an empty one); empty otherwise.
    Q_PROPERTY(QString headerUsername READ headerUsername NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString badgeLabel READ badgeLabel NOTIFY changed)
    // The theme role of the badge's colour: "textSecondary", "warning", "primary", "error".
    Q_PROPERTY(QString badgeRole READ badgeRole NOTIFY changed)
    Q_PROPERTY(bool badgePulsing READ badgePulsing NOTIFY changed)
    // The key the avatar's ring colour is derived from.
    Q_PROPERTY(QString colourKey READ colourKey NOTIFY changed)
    // The avatar's address with a revision mark that changes when the picture is replaced.
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY changed)
    Q_PROPERTY(QString profileAddress READ profileAddress NOTIFY changed)
    // "@name" under the QR code only for a non-empty username.
    Q_PROPERTY(QString qrUsername READ qrUsername NOTIFY changed)
    Q_PROPERTY(bool aiTwinOn READ aiTwinOn NOTIFY changed)
    Q_PROPERTY(QString nicknameValue READ nicknameValue NOTIFY changed)
    Q_PROPERTY(QString phoneValue READ phoneValue NOTIFY changed)
    Q_PROPERTY(QString countryValue READ countryValue NOTIFY changed)
    Q_PROPERTY(QString birthDateValue READ birthDateValue NOTIFY changed)
    Q_PROPERTY(QString currentUsername READ currentUsername NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The camera's photo page while it is open; null otherwise.
    Q_PROPERTY(orvel::CameraPhotoSession *camera READ camera NOTIFY cameraChanged)
    Q_MOC_INCLUDE("qml/camera_photo_session.h")
public:
    enum Body { Loading, Loaded, Error };
    Q_ENUM(Body)

    struct Deps
    {
        ProfileBloc *bloc = nullptr;
        ProfileRemoteDataSource *remote = nullptr;
        // The cached raw profile answer (for the address of the picture being replaced).
        std::function<std::optional<Json>()> cachedProfile{};
        // Drops a picture from the network image cache.
        std::function<void(const QString &url)> evictImage{};
        std::function<void(const QString &location, const QVariant &extra)> push{};
        std::function<void(const QString &text)> share{};
        std::function<void()> openScanner{};
        // The camera page's time-outs; null: the process clock.
        Clock *clock = nullptr;
    };
    explicit ProfileViewModel(Deps deps, QObject *parent = nullptr);
    ~ProfileViewModel() override;

    Body body() const;
    QString errorText() const;
    bool emailBannerShown() const;
    QString fullName() const;
    QString initials() const;
    QString email() const;
    QString headerUsername() const;
    QString statusLine() const;
    QString badgeLabel() const;
    QString badgeRole() const;
    bool badgePulsing() const;
    QString colourKey() const;
    QString avatarSource() const;
    QString profileAddress() const;
    QString qrUsername() const;
    bool aiTwinOn() const;
    QString nicknameValue() const;
    QString phoneValue() const;
    QString countryValue() const;
    QString birthDateValue() const;
    QString currentUsername() const;
    bool busy() const { return m_busy; }
    CameraPhotoSession *camera() const { return m_camera; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openVerifyEmail();
    // "edit", "sections", "notes" or "ai-twin".
    Q_INVOKABLE void openEntry(const QString &entry);
    Q_INVOKABLE void shareProfile();
    Q_INVOKABLE void openScanner();
    // The dialog's result: trimmed; blank sends nothing.
    Q_INVOKABLE void submitNickname(const QString &text);
    // A picture from the gallery, as a local file: at most 512 by 512, aspect kept, JPEG at
    // quality 80.
    Q_INVOKABLE void uploadAvatarFile(const QUrl &file);
    // Opens the camera's photo page; the photo used there goes up as the avatar, as a picture
    // from a file does, and its file goes.
    Q_INVOKABLE void takePhoto();

signals:
    void changed();
    void busyChanged();
    void cameraChanged();
    // A snack bar: the text and whether it stands on the error colour.
    void notice(const QString &text, bool isError);

private:
    const UserEntity *user() const;
    QCoro::Task<> changeNickname(QString name);
    // Uploads the picture; none: it could not be read, which the user is told.
    QCoro::Task<> replaceAvatar(std::optional<QByteArray> jpeg);
    QCoro::Task<> replaceAvatarFromFile(QUrl file);
    QCoro::Task<> replaceAvatarFromPhoto(QString path);
    void endCamera();
    void setBusy(bool busy);

    Deps m_deps;
    QPointer<ProfileBloc> m_bloc;
    int m_avatarRevision = 0;
    bool m_busy = false;
    CameraPhotoSession *m_camera = nullptr;
};

} // namespace orvel
