#pragma once

#include "core/utils/clock.h"
#include "features/voice/presentation/views/call_controls_hider.h"
#include "features/voice/presentation/views/call_view_rules.h"
#include "features/voice/presentation/views/video_tile_model.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include <QVideoSink>

namespace orvel {

class CallAudioChannel;
class CallAudioController;
class MediaRoom;
class RecordingConsentController;
class VideoEffectsService;

// What the call view shows, from the room and the screen's state, plus the camera and the
// full-screen share. The call screen's controller owns it and calls `update()` on changes.
class CallViewState : public QObject, public CallVideoPort
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the call screen")
    Q_PROPERTY(bool landscape READ landscape WRITE setLandscape NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(orvel::VideoTileModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY changed)
    Q_PROPERTY(int gridColumns READ gridColumns NOTIFY changed)
    Q_PROPERTY(bool smallTileAvatars READ smallTileAvatars NOTIFY changed)
    Q_PROPERTY(bool hasAnyVideo READ hasAnyVideo NOTIFY changed)
    Q_PROPERTY(bool shareActive READ shareActive NOTIFY changed)
    Q_PROPERTY(QString shareOwner READ shareOwner NOTIFY changed)
    Q_PROPERTY(QString shareTrackSid READ shareTrackSid NOTIFY changed)
    Q_PROPERTY(bool shareFullscreen READ shareFullscreen NOTIFY changed)
    Q_PROPERTY(bool controlsHidden READ controlsHidden NOTIFY changed)
    Q_PROPERTY(QColor headerDot READ headerDot NOTIFY changed)
    Q_PROPERTY(bool redBadge READ redBadge NOTIFY changed)
    Q_PROPERTY(bool redBadgeWaiting READ redBadgeWaiting NOTIFY changed)
    Q_PROPERTY(bool emeraldBadge READ emeraldBadge NOTIFY changed)
    Q_PROPERTY(bool emeraldBadgeWaiting READ emeraldBadgeWaiting NOTIFY changed)
    // Each: "roomName", "label", "active".
    Q_PROPERTY(QVariantList lineChips READ lineChips NOTIFY changed)
    Q_PROPERTY(bool recordStop READ recordStop NOTIFY changed)
    // 0 "Recording", 1 "Stop", 2 "Waiting".
    Q_PROPERTY(int recordLabel READ recordLabel NOTIFY changed)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY changed)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
    Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY changed)
    // The avatars of a call without video, each: "name", "identity", "micOn", "speaking",
    // "isAI", "isRecorder", "isLocal", "avatar".
    Q_PROPERTY(QVariantList participants READ participants NOTIFY changed)
    Q_PROPERTY(bool nobodyHere READ nobodyHere NOTIFY changed)
    Q_PROPERTY(int avatarRadius READ avatarRadius NOTIFY changed)
    Q_PROPERTY(int avatarGlyph READ avatarGlyph NOTIFY changed)

public:
    static constexpr qint64 kTrackCheckMs = 500;
    static constexpr qint64 kCameraRetryMs = 200;
    static constexpr qint64 kReattachMs = 300;

    struct Line
    {
        QString roomName;
        std::optional<QString> calleeName;
    };

    struct Ports
    {
        Clock *clock = nullptr;
        std::function<MediaRoom *()> room;
        std::function<QSet<QString>()> speaking;
        std::function<bool()> muted;
        std::function<bool()> mounted;
        std::function<std::optional<QString>()> calleeName;
        std::function<std::optional<QString>()> routeCallee;
        std::function<bool()> publicRoom;
        std::function<std::optional<QString>()> creatorName;
        std::function<std::optional<QString>()> roomName;
        std::function<QList<Line>()> lines;
        std::function<QHash<QString, QString>()> avatars;
        std::function<std::optional<QString>()> ownAvatar;
        // The route's "calleeAvatar", else the callee avatar, for a lone person.
        std::function<std::optional<QString>()> calleeAvatar;
        RecordingConsentController *consent = nullptr;
        CallAudioController *audio = nullptr;
        CallAudioChannel *channel = nullptr;
        VideoEffectsService *effects = nullptr;
        // Whether the camera may be used; none: granted.
        std::function<QCoro::Task<bool>()> cameraPermission;
        std::function<void()> openSettings;
        // A snackbar: text, how long, and whether it offers "Open" (the settings).
        std::function<void(const QString &text, int durationMs, bool openSettings)> notice;
        std::function<QString(const QString &key, const QString &argument)> text;
        // A better name than the room's user id; none: the room's name.
        callview::PersonName personName;
    };

    explicit CallViewState(Ports ports, QObject *parent = nullptr);
    ~CallViewState() override;

    // Recomputes everything from the room and the screen.
    void update();
    // The screen's recording state, made after the view: the header and the record button
    // follow it from then on.
    void setConsent(RecordingConsentController *consent);

    bool landscape() const { return m_landscape; }
    void setLandscape(bool landscape);
    QString title() const;
    VideoTileModel *tiles() { return &m_tiles; }
    int tileCount() const { return int(m_tileList.size()); }
    int gridColumns() const { return callview::gridColumns(tileCount()); }
    bool smallTileAvatars() const { return callview::smallGridAvatars(tileCount()); }
    bool hasAnyVideo() const { return m_hasAnyVideo; }
    bool shareActive() const { return m_share.exists; }
    QString shareOwner() const { return m_share.owner; }
    QString shareTrackSid() const { return m_share.trackSid; }
    bool shareFullscreen() const { return m_fullscreen.fullscreen; }
    bool shareDismissed() const { return m_fullscreen.dismissed; }
    bool controlsHidden() const { return m_hider.hidden(); }
    QColor headerDot() const;
    bool redBadge() const { return m_header.redBadge; }
    bool redBadgeWaiting() const { return m_header.redWaiting; }
    bool emeraldBadge() const { return m_header.emeraldBadge; }
    bool emeraldBadgeWaiting() const { return m_header.emeraldWaiting; }
    callview::HeaderState header() const { return m_header; }
    QVariantList lineChips() const;
    bool recordStop() const { return m_record.stopState; }
    int recordLabel() const { return int(m_record.label); }
    bool recordEnabled() const { return m_record.enabled; }
    callview::RecordButtonState record() const { return m_record; }
    bool cameraOn() const override { return m_cameraOn; }
    bool frontCamera() const { return m_frontCamera; }
    QVariantList participants() const;
    bool nobodyHere() const;
    int avatarRadius() const { return m_avatar.radius; }
    int avatarGlyph() const { return m_avatar.glyph; }
    QList<callview::VideoTileData> tileList() const { return m_tileList; }
    bool canAutoHideControls() const { return m_hasAnyVideo || m_share.exists; }
    CallControlsHider &hider() { return m_hider; }

    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void flipCamera();
    Q_INVOKABLE void enterShareFullscreen();
    Q_INVOKABLE void exitShareFullscreen();
    // A pointer went down on the controls (or the share's control band).
    Q_INVOKABLE void touchControls();
    // A vertical swipe ended with this downward speed (px/s).
    Q_INVOKABLE void swipeControls(double downwardSpeed, bool onGrabber);
    Q_INVOKABLE void showControls();
    // Feeds a video output: the sid of a tile or the share ("local" for the own camera).
    Q_INVOKABLE void attachVideo(const QString &trackSid, QVideoSink *sink);
    Q_INVOKABLE void openCameraSettings();

    QCoro::Task<> toggleCameraAsync();
    QCoro::Task<> flipCameraAsync();

    // CallVideoPort
    void lineSwitched() override;
    void syncScreenShare() override;
    void stopEffect() override;
    void dispose() override;

signals:
    void changed();

private:
    bool mounted() const { return !m_disposed && (!m_ports.mounted || m_ports.mounted()); }
    MediaRoom *room() const { return m_ports.room ? m_ports.room() : nullptr; }
    // The own tile's microphone as the others get it: off while the user muted it and while
    // the room has none (no device, a failed publish), on while it is being published.
    bool ownMicOn(const MediaRoom *room) const;
    QString text(const char *key, const QString &argument = {}) const;
    QCoro::Task<> switchCamera(bool on);
    void watchRoom(MediaRoom *room);

    Ports m_ports;
    VideoTileModel m_tiles;
    CallControlsHider m_hider;
    QList<callview::VideoTileData> m_tileList;
    callview::ScreenShare m_share;
    callview::ShareFullscreen m_fullscreen;
    callview::HeaderState m_header;
    callview::RecordButtonState m_record;
    callview::AvatarSize m_avatar{48, 32};
    bool m_hasAnyVideo = false;
    bool m_landscape = false;
    bool m_cameraOn = false;
    // What the user last asked of the camera, and the number of that ask.
    bool m_cameraWanted = false;
    int m_cameraRequest = 0;
    bool m_frontCamera = true;
    bool m_disposed = false;
    bool m_updating = false;
    QPointer<MediaRoom> m_watched;
    QMetaObject::Connection m_roomChanged;
};

} // namespace orvel
