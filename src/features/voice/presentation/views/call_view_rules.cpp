/*
 * Derives what the call screen draws from the room and a few flags. The functions keep nothing
 * between calls, so the caller can rerun them after each change and replace the old results; only
 * ShareFullscreen carries state, in its two marks. A null room is accepted and yields no remote
 * tiles, no share and a count of zero. headerState() and recordButton() split a pending consent
 * the same way, into a recording round or a transcription round, and must stay in step.
 */
#include "features/voice/presentation/views/call_view_rules.h"

#include "core/media/media_room.h"
#include "core/utils/outside_text.h"
#include "features/voice/domain/room_bots.h"

namespace orvel::callview {

namespace {

bool usableVideo(const RemoteTrackPublication *pub)
{
    return pub->kind() == TrackKind::Video && pub->track() && !pub->isMuted();
}

QString participantName(const Participant *p, const PersonName &personName = {})
{
    // personName may itself return an empty string, so the fallback to the identity is applied
    // after it.
    const QString name = personName ? personName(p->identity(), p->name()) : p->name();
    return shownName(name.isEmpty() ? p->identity() : name);
}

} // namespace

bool participantHasMic(const RemoteParticipant *participant)
{
    if (!participant)
        return false;
    // The track is not asked for, unlike in usableVideo(), so an unmuted microphone counts even
    // before it is subscribed.
    for (const RemoteTrackPublication *pub : participant->trackPublications())
        if (pub->kind() == TrackKind::Audio && !pub->isMuted())
            return true;
    return false;
}

QList<VideoTileData> videoTiles(const MediaRoom *room, const QSet<QString> &speaking,
                                const LocalSide &local, const TileTexts &texts)
{
    QList<VideoTileData> out;
    if (room) {
        for (const RemoteParticipant *p : room->remoteParticipants()) {
            const QString id = p->identity();
            if (!roombots::isShownInCall(id))
                continue;
            VideoTileData t;
            t.identity = id;
            t.isAI = roombots::isAssistant(id);
            t.isRecorder = roombots::isRecorder(id);
            t.name = t.isAI ? texts.assistant : t.isRecorder ? texts.recorder
                                                          : participantName(p, texts.personName);
            t.micOn = participantHasMic(p);
            t.isSpeaking = speaking.contains(id);
            for (RemoteTrackPublication *pub : p->trackPublications()) {
                // A screen share never fills a person's tile; remoteScreenShare() reports it
                // separately. The first usable camera wins, and without one the tile stays in the
                // list with hasTrack false.
                if (usableVideo(pub) && pub->source() != TrackSource::ScreenShare) {
                    t.track = pub->track();
                    t.trackSid = pub->sid();
                    t.hasTrack = true;
                    break;
                }
            }
            out << t;
        }
    }
    if (local.cameraOn) {
        VideoTileData t;
        const LocalParticipant *me = room ? room->localParticipant() : nullptr;
        t.identity = me ? me->identity() : QString();
        t.name = !me                ? QString()
                 : texts.personName ? texts.personName(me->identity(), me->name())
                                    : me->name();
        t.isLocal = true;
        t.micOn = !local.muted;
        t.isSpeaking = speaking.contains(t.identity);
        t.hasTrack = local.hasVideoTrack;
        // CallViewState::attachVideo() recognises this sid and hands the sink to the room instead
        // of searching the publications.
        if (t.hasTrack)
            t.trackSid = QStringLiteral("local");
        out << t;
    }
    return out;
}

bool hasAnyVideo(const MediaRoom *room, bool cameraOn)
{
    if (cameraOn)
        return true;
    if (!room)
        return false;
    // The source is not checked, so a screen share that is not muted counts as video here.
    for (const RemoteParticipant *p : room->remoteParticipants())
        for (const RemoteTrackPublication *pub : p->trackPublications())
            if (usableVideo(pub))
                return true;
    return false;
}

ScreenShare remoteScreenShare(const MediaRoom *room)
{
    ScreenShare s;
    if (!room)
        return s;
    for (const RemoteParticipant *p : room->remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications())
            if (pub->kind() == TrackKind::Video && pub->source() == TrackSource::ScreenShare &&
                pub->track()) {
                s.track = pub->track();
                s.trackSid = pub->sid();
                // No PersonName is passed, so the owner is the room's name for the participant or,
                // when that is empty, the identity.
                s.owner = participantName(p);
                s.exists = true;
                return s;
            }
    return s;
}

int gridColumns(int tiles)
{
    // Four tiles make two columns of two; the fifth brings the third column.
    return tiles <= 1 ? 1 : tiles <= 4 ? 2 : 3;
}

bool smallGridAvatars(int tiles)
{
    return tiles >= 3;
}

int participantCount(const MediaRoom *room)
{
    int n = 0;
    if (room)
        for (const RemoteParticipant *p : room->remoteParticipants())
            if (!roombots::isTranslator(p->identity()))
                ++n;
    return n;
}

AvatarSize participantAvatarSize(int count, bool landscape)
{
    const bool few = count <= 1;
    if (landscape)
        return few ? AvatarSize{36, 24} : AvatarSize{26, 18};
    return few ? AvatarSize{48, 32} : AvatarSize{36, 24};
}

HeaderState headerState(bool recordingInRoom, bool consentPending, bool forTranscription,
                        bool transcriptionActive)
{
    HeaderState h;
    const bool recordingRound = consentPending && !forTranscription;
    const bool transcriptionRound = consentPending && forTranscription;
    // Red wins the dot, but the badges are independent. With a recording in the room and a
    // transcription consent pending, the dot is red, redBadge is set without redWaiting, and
    // emeraldBadge and emeraldWaiting are both set.
    if (recordingInRoom || recordingRound)
        h.dot = Dot::Red;
    else if (transcriptionActive || transcriptionRound)
        h.dot = Dot::Emerald;
    h.redBadge = h.dot == Dot::Red;
    h.redWaiting = h.redBadge && recordingRound;
    h.emeraldBadge = transcriptionActive || transcriptionRound;
    h.emeraldWaiting = h.emeraldBadge && transcriptionRound;
    return h;
}

QString lineChipLabel(const std::optional<QString> &calleeName, const QString &roomName)
{
    if (calleeName && !calleeName->isEmpty())
        return shownName(*calleeName);
    return roomName.left(8);
}

RecordButtonState recordButton(const RecordingFlags &f)
{
    RecordButtonState s;
    const bool recordingRound = f.consentPending && !f.forTranscription;
    const bool transcriptionRound = f.consentPending && f.forTranscription;
    const bool running = f.isRecording || f.transcriptionActive;
    // A transcription round alone does not put the button in its stop state; it only disables it
    // below.
    s.stopState = running || recordingRound;
    s.label = recordingRound ? RecordLabel::Waiting : running ? RecordLabel::Stop : RecordLabel::Record;
    // The order matters: a transcription round blocks the button for everyone, the initiator
    // included. Once something runs or the recording is approved, only the initiator may press,
    // and a missing id on either side disables it; has_value() must come before the dereference.
    // With a transcription running, a recording round pending, initiator "a" and local "b", the
    // button shows Waiting in its stop state, disabled.
    if (transcriptionRound)
        s.enabled = false;
    else if (running || f.recordingApproved)
        s.enabled = f.initiatorId.has_value() && f.localIdentity.has_value() &&
                    *f.initiatorId == *f.localIdentity;
    else
        s.enabled = true;
    return s;
}

bool isFlatButton(const QColor &color, const QColor &card)
{
    // At eight bits of alpha, 229 of 255 is about 0.898 and flat, while 230 is about 0.902 and
    // filled.
    return color == card || color.alphaF() < 0.9;
}

QString callTitle(const std::optional<QString> &calleeName, const std::optional<QString> &routeCallee,
                  bool publicRoom, const std::optional<QString> &creatorName, const TitleTexts &texts)
{
    // An empty name counts as missing, here and in the steps below, so the title falls through to
    // the next source.
    if (calleeName && !calleeName->isEmpty())
        return shownName(*calleeName);
    if (routeCallee && !routeCallee->isEmpty())
        return shownName(*routeCallee);
    if (publicRoom && creatorName && !creatorName->isEmpty())
        return texts.roomWithCreator.arg(shownName(*creatorName));
    return texts.voiceCall;
}

void ShareFullscreen::sync(bool shareExists)
{
    // The end of a share clears both marks, so the next one opens full screen by itself. While a
    // share lasts, exit() leaves dismissed set and further calls with true change nothing.
    if (!shareExists) {
        fullscreen = false;
        dismissed = false;
    } else if (!fullscreen && !dismissed) {
        fullscreen = true;
    }
}

void ShareFullscreen::exit()
{
    fullscreen = false;
    dismissed = true;
}

void ShareFullscreen::enter()
{
    fullscreen = true;
    dismissed = false;
}

} // namespace orvel::callview
