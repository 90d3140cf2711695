#pragma once

#include "core/media/media_room.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace orvel {

class MediaRoom;
class RemoteParticipant;
class RemoteTrack;

// What the call view decides from the room and the screen's state: plain functions, tested
// without a window.
namespace callview {

// One tile of the grid or the strip.
struct VideoTileData
{
    QString name;
    QString identity;
    // The video shown; none draws the avatar. The sid names it for the view.
    QPointer<RemoteTrack> track;
    QString trackSid;
    bool hasTrack = false;
    bool micOn = false;
    bool isLocal = false;
    bool isAI = false;
    bool isRecorder = false;
    bool isSpeaking = false;
    bool operator==(const VideoTileData &o) const
    {
        return name == o.name && identity == o.identity && track == o.track &&
               trackSid == o.trackSid && hasTrack == o.hasTrack && micOn == o.micOn &&
               isLocal == o.isLocal && isAI == o.isAI && isRecorder == o.isRecorder &&
               isSpeaking == o.isSpeaking;
    }
};

// A person's name from the room (identity, name): a better one where the room gives only
// the user id or nothing; none keeps the room's.
using PersonName = std::function<QString(const QString &identity, const QString &name)>;

struct TileTexts
{
    QString assistant = QStringLiteral("AI Assistant");
    QString recorder = QStringLiteral("Recording");
    PersonName personName;
};

// The user's side of the tile list.
struct LocalSide
{
    bool cameraOn = false;
    bool muted = false;
    // A local camera track exists (the view shows it under the sid "local").
    bool hasVideoTrack = false;
};

// A remote participant's microphone: some audio publication that is not muted.
bool participantHasMic(const RemoteParticipant *participant);
// Remote tiles in list order (no translator, no "hold-music"), then the user's while the
// camera is on.
QList<VideoTileData> videoTiles(const MediaRoom *room, const QSet<QString> &speaking,
                                const LocalSide &local, const TileTexts &texts = {});
// The camera is on, or some remote participant (any identity) has a usable video.
bool hasAnyVideo(const MediaRoom *room, bool cameraOn);

struct ScreenShare
{
    QPointer<RemoteTrack> track;
    QString trackSid;
    QString owner;
    bool exists = false;
};
// The first subscribed screen share in list order; muted ones count.
ScreenShare remoteScreenShare(const MediaRoom *room);

int gridColumns(int tiles);
// Avatars of tiles without video are small from three tiles.
bool smallGridAvatars(int tiles);

// Remote participants but the translator ("hold-music" counts).
int participantCount(const MediaRoom *room);
struct AvatarSize
{
    int radius;
    int glyph;
    bool operator==(const AvatarSize &) const = default;
};
AvatarSize participantAvatarSize(int count, bool landscape);

enum class Dot { Green, Red, Emerald };
struct HeaderState
{
    Dot dot = Dot::Green;
    bool redBadge = false;
    bool redWaiting = false;
    bool emeraldBadge = false;
    bool emeraldWaiting = false;
    bool operator==(const HeaderState &) const = default;
};
HeaderState headerState(bool recordingInRoom, bool consentPending, bool forTranscription,
                        bool transcriptionActive);

// The callee's name, else the first eight characters of the room name.
QString lineChipLabel(const std::optional<QString> &calleeName, const QString &roomName);

enum class RecordLabel { Record, Stop, Waiting };
struct RecordButtonState
{
    bool stopState = false;
    RecordLabel label = RecordLabel::Record;
    bool enabled = true;
    bool operator==(const RecordButtonState &) const = default;
};
struct RecordingFlags
{
    bool isRecording = false;
    bool transcriptionActive = false;
    bool consentPending = false;
    bool forTranscription = false;
    bool recordingApproved = false;
    std::optional<QString> initiatorId;
    std::optional<QString> localIdentity;
};
RecordButtonState recordButton(const RecordingFlags &flags);

// A control drawn flat (the card colour, or less than 90 % opaque) rather than filled.
bool isFlatButton(const QColor &color, const QColor &card);

struct TitleTexts
{
    QString voiceCall = QStringLiteral("Voice call");
    // "Room %1".
    QString roomWithCreator = QStringLiteral("Room %1");
};
QString callTitle(const std::optional<QString> &calleeName, const std::optional<QString> &routeCallee,
                  bool publicRoom, const std::optional<QString> &creatorName,
                  const TitleTexts &texts = {});

// The full-screen share's two marks and their moves.
struct ShareFullscreen
{
    bool fullscreen = false;
    bool dismissed = false;
    // After a track event.
    void sync(bool shareExists);
    // The exit button, or a frame that found no share while full screen.
    void exit();
    // A tap on the share view.
    void enter();
    bool operator==(const ShareFullscreen &) const = default;
};

} // namespace callview
} // namespace orvel
