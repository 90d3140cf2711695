/*
 * Runs a photo session as a state machine: start opens the camera, shoot stores a captured image
 * as a JPEG, and retake, use or close decides what becomes of that file. Opening and shooting are
 * detached coroutines, each racing a timer set by watch. Both carry the attempt number they began
 * with, and the one that comes second finds m_attempt changed and does nothing. After a failure
 * start may be called again; close is final.
 */
#include "camera_photo_session.h"

#include "core/platform/adapters/file_dialogs.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

namespace orvel {

Q_LOGGING_CATEGORY(lcCameraPhoto, "orvel.ui.camera")

namespace {

const AppLocalizations &cameraTexts()
{
    return Localization::instance().current();
}

} // namespace

CameraPhotoSession::CameraPhotoSession(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

CameraPhotoSession::~CameraPhotoSession()
{
    close();
}

void CameraPhotoSession::setState(State state)
{
    m_state = state;
    emit changed();
}

void CameraPhotoSession::fail(const QString &text)
{
    // Moved on first, so the timer and a coroutine still waiting on this camera find their number
    // stale.
    ++m_attempt;
    if (m_camera) {
        m_camera->close();
        // Deleted later, since this may be running inside the camera's own failed signal.
        m_camera->deleteLater();
        m_camera = nullptr;
    }
    m_failure = text;
    setState(Failed);
}

void CameraPhotoSession::watch(int attempt)
{
    // The callback may run after the session is destroyed, so it holds a guarded pointer.
    QPointer<CameraPhotoSession> self(this);
    m_clock.schedule(kAnswerMs, [self, attempt] {
        if (self && !self->m_closed && self->m_attempt == attempt) {
            qCWarning(lcCameraPhoto).noquote() << "[CameraPhoto] the camera did not answer";
            self->fail(cameraTexts().chatCameraNoAnswer());
        }
    });
}

void CameraPhotoSession::start()
{
    // fail clears m_camera, which is what lets a new start through after a failure.
    if (m_closed || m_camera)
        return;
    m_failure.clear();
    m_camera = makeCameraPhotoCapture(this);
    connect(m_camera, &CameraPhotoCapture::failed, this, [this](const QString &error) {
        qCWarning(lcCameraPhoto).noquote() << "[CameraPhoto] camera error: " + error;
        fail(cameraTexts().chatCameraFailed());
    });
    if (m_preview)
        m_camera->setPreview(m_preview);
    setState(Starting);
    // A first start takes 1, its answer makes it 2, a shot 3 and that answer 4, so the timer set
    // for 1 finds a higher number and stays quiet.
    const int attempt = ++m_attempt;
    watch(attempt);
    runDetached(opening(attempt), QStringLiteral("[CameraPhoto] open"));
}

QCoro::Task<> CameraPhotoSession::opening(int attempt)
{
    QPointer<CameraPhotoSession> self(this);
    QPointer<CameraPhotoCapture> camera = m_camera;
    std::optional<bool> opened;
    QString error;
    try {
        opened = co_await camera->open();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // self comes first: if the session died during the wait, reading its members would be invalid.
    if (!self || m_closed || m_attempt != attempt)
        co_return;
    if (!error.isEmpty()) {
        qCWarning(lcCameraPhoto).noquote() << "[CameraPhoto] open failed: " + error;
        fail(cameraTexts().chatCameraFailed());
    } else if (!opened.value_or(false)) {
        fail(cameraTexts().qrNoCamera());
    } else {
        ++m_attempt; // answered: the watch ends
        setState(Live);
    }
}

void CameraPhotoSession::setPreview(QObject *videoOutput)
{
    m_preview = videoOutput;
    if (m_camera)
        m_camera->setPreview(videoOutput);
}

void CameraPhotoSession::shoot()
{
    if (m_state != Live || !m_camera)
        return;
    setState(Taking);
    const int attempt = ++m_attempt;
    watch(attempt);
    runDetached(shooting(attempt), QStringLiteral("[CameraPhoto] shoot"));
}

QCoro::Task<> CameraPhotoSession::shooting(int attempt)
{
    QPointer<CameraPhotoSession> self(this);
    QPointer<CameraPhotoCapture> camera = m_camera;
    QImage image;
    QString error;
    try {
        image = co_await camera->capture();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || m_closed || m_attempt != attempt)
        co_return;
    ++m_attempt;
    const std::optional<QString> path =
        error.isEmpty() ? writePrivateJpeg(image, kQuality) : std::nullopt;
    if (!path) {
        qCWarning(lcCameraPhoto).noquote() << "[CameraPhoto] shot failed: " + error;
        fail(cameraTexts().chatCameraFailed());
        co_return;
    }
    // Set before the state, because setState emits changed and photoUrl is read from this path.
    m_path = *path;
    setState(Preview);
}

void CameraPhotoSession::retake()
{
    if (m_state != Preview)
        return;
    dropPhoto();
    // The camera stayed open during the preview, so it need not be opened again.
    setState(Live);
}

void CameraPhotoSession::use()
{
    if (m_state != Preview || m_path.isEmpty())
        return;
    // Emptying m_path passes the file on; otherwise close would remove it through dropPhoto.
    const QString path = std::exchange(m_path, QString());
    emit photoTaken(path);
    close();
}

void CameraPhotoSession::dropPhoto()
{
    if (!m_path.isEmpty())
        QFile::remove(std::exchange(m_path, QString()));
}

void CameraPhotoSession::close()
{
    if (m_closed)
        return;
    // Set before the rest, so a repeated call, the destructor's included, returns early and
    // finished is emitted once.
    m_closed = true;
    ++m_attempt;
    dropPhoto();
    if (m_camera) {
        // The preview may go with the page: nothing draws into it once closed.
        m_camera->setPreview(nullptr);
        m_camera->close();
        m_camera->deleteLater();
        m_camera = nullptr;
    }
    emit finished();
}

} // namespace orvel
