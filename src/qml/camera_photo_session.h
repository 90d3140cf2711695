#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CameraPhotoCapture;
class Clock;

// The camera's photo page (a chat's attachment, the profile's avatar): the live picture, one
// shot, its preview with "Retake" and "Use photo". A camera that is missing, fails, or does not
// answer in time ends in a message.
class CameraPhotoSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that takes the photo")
    Q_PROPERTY(int state READ stateValue NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)
public:
    enum State { Starting, Live, Taking, Preview, Failed };
    Q_ENUM(State)
    // How long the camera may take to start or to take a shot.
    static constexpr qint64 kAnswerMs = 10000;
    // JPEG quality of the photo (0..100).
    static constexpr int kQuality = 85;

    explicit CameraPhotoSession(Clock &clock, QObject *parent = nullptr);
    ~CameraPhotoSession() override;

    State state() const { return m_state; }
    int stateValue() const { return int(m_state); }
    QString failureText() const { return m_failure; }
    QUrl photoUrl() const { return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path); }

    // Opens the camera (again after a failure).
    Q_INVOKABLE void start();
    // Where the live picture shows; kept for every camera this session opens.
    Q_INVOKABLE void setPreview(QObject *videoOutput);
    Q_INVOKABLE void shoot();
    Q_INVOKABLE void retake();
    // Hands the photo to the room and ends.
    Q_INVOKABLE void use();
    // The page went away: the camera closes and a photo not used is removed.
    Q_INVOKABLE void close();

signals:
    void changed();
    void photoTaken(const QString &path);
    void finished();

private:
    QCoro::Task<> opening(int attempt);
    QCoro::Task<> shooting(int attempt);
    void fail(const QString &text);
    void setState(State state);
    void dropPhoto();
    // Fails the attempt when the camera has not answered it in time.
    void watch(int attempt);

    Clock &m_clock;
    CameraPhotoCapture *m_camera = nullptr;
    QPointer<QObject> m_preview;
    State m_state = Starting;
    QString m_failure;
    QString m_path;
    // Each start and each shot is an attempt; late answers of an older one are ignored.
    int m_attempt = 0;
    bool m_closed = false;
};

} // namespace orvel
