/*
 * Gathers the call screen's state. update() is the central step: it reads the room, the consent
 * controller and the ports, runs the callview rules, stores the results and emits changed;
 * title(), lineChips() and participants() are worked out at each read instead. The camera has
 * three fields: m_cameraWanted is the latest ask, m_cameraOn is what the screen shows, and
 * m_cameraRequest lets a coroutine notice that a newer ask has overtaken it. Coroutines and
 * deferred callbacks hold a QPointer to this object, because it may be gone when they resume.
 */
#include "features/voice/presentation/views/call_view_state.h"

#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/utils/run_detached.h"
#include "features/voice/data/video_effects_service.h"
#include "features/voice/domain/room_bots.h"
#include "features/voice/presentation/audio/call_audio_controller.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/media_failure.h"

#include <QLoggingCategory>
#include <QVideoSink>

Q_LOGGING_CATEGORY(lcCallView, "orvel.voice.view")

namespace orvel {

using namespace callview;

CallViewState::CallViewState(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_tiles(this),
      m_hider(CallControlsHider::Ports{m_ports.clock ? m_ports.clock : &Clock::instance(),
                                       [this] { return canAutoHideControls(); },
                                       [this] { return mounted(); }},
              this)
{
    // The hider received its own fallback in the initialiser list, before this body runs. This one
    // serves the schedule() and sleep() calls below, which use m_ports.clock without a check.
    if (!m_ports.clock)
        m_ports.clock = &Clock::instance();
    // Goes straight to changed, as hiding the controls alters nothing that update() computes.
    connect(&m_hider, &CallControlsHider::hiddenChanged, this, &CallViewState::changed);
    if (m_ports.consent)
        connect(m_ports.consent, &RecordingConsentController::stateChanged, this,
                &CallViewState::update);
    if (m_ports.audio)
        connect(m_ports.audio, &CallAudioController::changed, this, &CallViewState::changed);
    update();
}

void CallViewState::setConsent(RecordingConsentController *consent)
{
    // Must come before the pointer is replaced, or the former controller would keep triggering
    // update().
    if (m_ports.consent)
        disconnect(m_ports.consent, nullptr, this, nullptr);
    m_ports.consent = consent;
    if (consent)
        connect(consent, &RecordingConsentController::stateChanged, this, &CallViewState::update);
    update();
}

CallViewState::~CallViewState()
{
    m_hider.cancel();
}

QString CallViewState::text(const char *key, const QString &argument) const
{
    const QString k = QString::fromLatin1(key);
    return m_ports.text ? m_ports.text(k, argument) : k;
}

void CallViewState::watchRoom(MediaRoom *r)
{
    if (r == m_watched)
        return;
    // Only the stored connection is dropped, so other links to the same room stay.
    disconnect(m_roomChanged);
    m_watched = r;
    if (r)
        m_roomChanged = connect(r, &MediaRoom::changed, this, &CallViewState::update);
}

bool CallViewState::ownMicOn(const MediaRoom *r) const
{
    // Needs both sides to agree: the screen is not muted and the room wants the microphone.
    // Without a room the answer is false.
    return !(m_ports.muted && m_ports.muted()) && r && r->microphoneWanted();
}

void CallViewState::update()
{
    // A call that arrives while the values are being computed, for instance from a slot reacting
    // to the new tiles, is dropped instead of recursing.
    if (m_disposed || m_updating)
        return;
    m_updating = true;
    MediaRoom *r = room();
    // The room can be swapped between calls, so each update moves the subscription to the one it
    // is about to read.
    watchRoom(r);
    const QSet<QString> speaking = m_ports.speaking ? m_ports.speaking() : QSet<QString>();
    LocalSide local;
    local.cameraOn = m_cameraOn;
    local.muted = !ownMicOn(r);
    local.hasVideoTrack = r && r->hasLocalVideoTrack();
    TileTexts texts;
    texts.assistant = text("voiceAiAssistant");
    texts.recorder = text("voiceRecord");
    texts.personName = m_ports.personName;
    m_tileList = videoTiles(r, speaking, local, texts);
    m_tiles.setTiles(m_tileList);
    m_hasAnyVideo = callview::hasAnyVideo(r, m_cameraOn);
    m_share = remoteScreenShare(r);
    m_avatar = participantAvatarSize(participantCount(r), m_landscape);
    // Without a controller, m_header and m_record keep their previous values.
    if (RecordingConsentController *c = m_ports.consent) {
        m_header = headerState(c->recordingInRoom(), c->consentPending(), c->forTranscription(),
                               c->transcriptionActive());
        RecordingFlags f;
        f.isRecording = c->isRecording();
        f.transcriptionActive = c->transcriptionActive();
        f.consentPending = c->consentPending();
        f.forTranscription = c->forTranscription();
        f.recordingApproved = c->recordingApproved();
        f.initiatorId = c->initiatorId();
        // Left empty without a local participant; recordButton() then disables the button while
        // something runs or is approved.
        if (r && r->localParticipant())
            f.localIdentity = r->localParticipant()->identity();
        m_record = recordButton(f);
    }
    // Cleared before the signal, so that a slot of changed may call update() again.
    m_updating = false;
    emit changed();
    // After the frame: a full screen without a share leaves it, hidden controls come back
    // once nothing can hide them.
    if (m_fullscreen.fullscreen && !m_share.exists) {
        // The conditions are tested again when the callback runs, since a share may have arrived
        // in between. exitShareFullscreen() clears the mark, so the update() it makes does not
        // schedule another round.
        QPointer<CallViewState> self(this);
        m_ports.clock->schedule(0, [self] {
            if (self && self->mounted() && self->m_fullscreen.fullscreen && !self->m_share.exists)
                self->exitShareFullscreen();
        });
    }
    if (m_hider.hidden() && !canAutoHideControls()) {
        QPointer<CallViewState> self(this);
        m_ports.clock->schedule(0, [self] {
            if (self && self->mounted())
                self->m_hider.afterRedraw();
        });
    }
}

void CallViewState::setLandscape(bool landscape)
{
    if (m_landscape == landscape)
        return;
    m_landscape = landscape;
    update();
}

QString CallViewState::title() const
{
    TitleTexts t;
    t.voiceCall = text("voiceVoiceCall");
    const std::optional<QString> creator = m_ports.creatorName ? m_ports.creatorName() : std::nullopt;
    // The placeholder is passed as its own argument, so the finished text still contains %1 for
    // callTitle() to replace with the creator's name.
    t.roomWithCreator = text("voiceRoomWithCreator", QStringLiteral("%1"));
    return callTitle(m_ports.calleeName ? m_ports.calleeName() : std::nullopt,
                     m_ports.routeCallee ? m_ports.routeCallee() : std::nullopt,
                     m_ports.publicRoom && m_ports.publicRoom(), creator, t);
}

QColor CallViewState::headerDot() const
{
    switch (m_header.dot) {
    case Dot::Red:
        return QColor(0xEF, 0x44, 0x44);
    case Dot::Emerald:
        return QColor(0x10, 0xB9, 0x81);
    case Dot::Green:
        break;
    }
    return QColor(0x22, 0xC5, 0x5E);
}

QVariantList CallViewState::lineChips() const
{
    QVariantList out;
    if (!m_ports.lines)
        return out;
    // Without a shown room name no chip is marked active.
    const std::optional<QString> shown = m_ports.roomName ? m_ports.roomName() : std::nullopt;
    for (const Line &l : m_ports.lines())
        out << QVariantMap{{QStringLiteral("roomName"), l.roomName},
                           {QStringLiteral("label"), lineChipLabel(l.calleeName, l.roomName)},
                           {QStringLiteral("active"), shown && *shown == l.roomName}};
    return out;
}

bool CallViewState::nobodyHere() const
{
    MediaRoom *r = room();
    // Bots count here, so a room holding only an assistant is not empty.
    return !r || r->remoteParticipants().isEmpty();
}

QVariantList CallViewState::participants() const
{
    QVariantList out;
    MediaRoom *r = room();
    const QSet<QString> speaking = m_ports.speaking ? m_ports.speaking() : QSet<QString>();
    const LocalParticipant *me = r ? r->localParticipant() : nullptr;
    const QString myId = me ? me->identity() : QString();
    const bool micOn = ownMicOn(r);
    const QString myName = !me                ? QString()
                           : m_ports.personName ? m_ports.personName(myId, me->name())
                                                : me->name();
    // The own row comes first and is present even without a room, then with an empty identity and
    // the "chatYou" text as its name.
    out << QVariantMap{{QStringLiteral("name"), myName.isEmpty() ? text("chatYou") : myName},
                       {QStringLiteral("identity"), myId},
                       {QStringLiteral("micOn"), micOn},
                       {QStringLiteral("speaking"), speaking.contains(myId)},
                       {QStringLiteral("isAI"), false},
                       {QStringLiteral("isRecorder"), false},
                       {QStringLiteral("isLocal"), true},
                       {QStringLiteral("avatar"),
                        m_ports.ownAvatar ? m_ports.ownAvatar().value_or(QString()) : QString()}};
    if (!r)
        return out;
    // Counts people only, to decide whether the callee's picture can be matched to a row. One
    // person plus an assistant gives 1, and the person may take that picture; with two people it
    // would be unclear whose it is.
    int people = 0;
    for (const RemoteParticipant *p : r->remoteParticipants())
        if (roombots::isPerson(p->identity()))
            ++people;
    const QHash<QString, QString> avatars = m_ports.avatars ? m_ports.avatars() : QHash<QString, QString>();
    const auto remoteName = [this](const RemoteParticipant *p) {
        const QString name = m_ports.personName ? m_ports.personName(p->identity(), p->name())
                                                : p->name();
        return name.isEmpty() ? p->identity() : name;
    };
    for (const RemoteParticipant *p : r->remoteParticipants()) {
        const QString id = p->identity();
        if (!roombots::isShownInCall(id))
            continue;
        const bool ai = roombots::isAssistant(id);
        const bool recorder = roombots::isRecorder(id);
        QString avatar = avatars.value(id);
        // The avatar map has priority; the callee's picture only fills a gap, and never for the
        // assistant or the recorder.
        if (avatar.isEmpty() && !ai && !recorder && people == 1 && m_ports.calleeAvatar)
            avatar = m_ports.calleeAvatar().value_or(QString());
        out << QVariantMap{
            {QStringLiteral("name"), ai ? text("voiceAiAssistant")
                                     : recorder ? text("voiceRecord")
                                     : remoteName(p)},
            {QStringLiteral("identity"), id},
            {QStringLiteral("micOn"), participantHasMic(p)},
            {QStringLiteral("speaking"), speaking.contains(id)},
            {QStringLiteral("isAI"), ai},
            {QStringLiteral("isRecorder"), recorder},
            {QStringLiteral("isLocal"), false},
            {QStringLiteral("avatar"), avatar}};
    }
    return out;
}

// --- screen share ----------------------------------------------------------------------------

void CallViewState::syncScreenShare()
{
    // Reads the share from the room, because m_share is refreshed only by the update() below. The
    // marks are set first so that the changed signal already goes out with them.
    m_fullscreen.sync(remoteScreenShare(room()).exists);
    update();
}

void CallViewState::enterShareFullscreen()
{
    m_fullscreen.enter();
    update();
}

void CallViewState::exitShareFullscreen()
{
    // The zoom lives in the view and starts at 1 whenever full screen opens again.
    m_fullscreen.exit();
    update();
}

// --- controls --------------------------------------------------------------------------------

void CallViewState::touchControls()
{
    m_hider.scheduleHide();
}

void CallViewState::swipeControls(double downwardSpeed, bool onGrabber)
{
    m_hider.swipe(downwardSpeed, onGrabber);
}

void CallViewState::showControls()
{
    m_hider.show();
}

void CallViewState::attachVideo(const QString &trackSid, QVideoSink *sink)
{
    MediaRoom *r = room();
    if (!r || trackSid.isEmpty())
        return;
    // The own picture has no publication to look up under this sid; videoTiles() sets it as a
    // marker.
    if (trackSid == u"local") {
        r->setLocalVideoSink(sink);
        return;
    }
    // The lookup goes by sid alone, so it serves camera tiles and screen shares alike. A sid that
    // is unknown or has no track yet is ignored.
    for (RemoteParticipant *p : r->remoteParticipants())
        if (RemoteTrackPublication *pub = p->publication(trackSid); pub && pub->track())
            pub->track()->setVideoSink(sink);
}

void CallViewState::openCameraSettings()
{
    if (m_ports.openSettings)
        m_ports.openSettings();
}

// --- camera ----------------------------------------------------------------------------------

void CallViewState::toggleCamera()
{
    runDetached(toggleCameraAsync(), QStringLiteral("[VoiceCall] toggleCamera"));
}

QCoro::Task<> CallViewState::switchCamera(bool on)
{
    // Asked for at every call, so the off and on steps of a retry act on the room current at that
    // moment.
    MediaRoom *r = room();
    LocalParticipant *local = r ? r->localParticipant() : nullptr;
    // Thrown rather than ignored, so that toggleCameraAsync() handles a missing room in the same
    // place as a failed start.
    if (!local)
        throw MediaError(QStringLiteral("no room"));
    co_await local->setCameraEnabled(on);
}

QCoro::Task<> CallViewState::toggleCameraAsync()
{
    QPointer<CallViewState> self(this);
    // What the user asked for counts at once: a second tap during a slow start switches the
    // camera off, and only the latest ask decides what the button shows.
    const bool wanted = !m_cameraWanted;
    m_cameraWanted = wanted;
    // Each tap takes a new number. If a start holds 5 and a second tap takes 6, the start finds 5
    // != 6 when it resumes and leaves the shown state to the newer run.
    const int request = ++m_cameraRequest;
    if (wanted) {
        // Without a permission port the camera counts as permitted.
        bool granted = true;
        if (m_ports.cameraPermission)
            granted = co_await m_ports.cameraPermission();
        // self must be tested first, since m_cameraRequest is a member of an object that may no
        // longer exist.
        if (!self || request != m_cameraRequest)
            co_return;
        qCDebug(lcCallView).noquote()
            << QStringLiteral("[VoiceCall] Camera permission: ") +
                   (granted ? QStringLiteral("granted") : QStringLiteral("denied"));
        if (!granted) {
            // Taken back so that the next tap asks for the camera again instead of switching it
            // off.
            m_cameraWanted = false;
            if (mounted() && m_ports.notice)
                m_ports.notice(text("voiceCameraPermission"), 6000, true);
            co_return;
        }
    }
    try {
        // A running effect is stopped before the camera goes off. If stopping it throws, the catch
        // below takes over and the camera is not switched.
        if (!wanted && m_ports.effects && m_ports.effects->currentEffect() != VideoEffect::none)
            co_await m_ports.effects->stopEffect();
        if (!self)
            co_return;
        co_await switchCamera(wanted);
        if (!self || request != m_cameraRequest)
            co_return;
        // The shown state changes only now, after the switch has succeeded.
        if (mounted()) {
            m_cameraOn = wanted;
            update();
        }
        // Starting video moves the sound off the earpiece. Any other chosen output is left alone.
        if (wanted && mounted() && m_ports.audio && m_ports.audio->output() == u"earpiece") {
            std::optional<QString> route;
            if (QPointer<CallAudioChannel> channel(m_ports.channel); channel) {
                // A failed query leaves route empty, which is treated below like the earpiece, so
                // the sound question cannot make the camera start fail.
                try {
                    route = co_await channel->getCurrentAudioRoute();
                } catch (const std::exception &) {
                }
            }
            if (!self)
                co_return;
            // An unknown or earpiece route switches to the speaker. With headphones or bluetooth
            // already in use, the speaker is not forced and the route goes to setOutputShown()
            // instead; any other route changes nothing.
            if (!route || route->isEmpty() || *route == u"earpiece")
                m_ports.audio->setAudioOutput(QStringLiteral("speaker"));
            else if (*route == u"headphones" || *route == u"bluetooth")
                m_ports.audio->setOutputShown(*route);
        }
        if (wanted && mounted()) {
            co_await m_ports.clock->sleep(kTrackCheckMs, this);
            if (!self)
                co_return;
            // Fetched again, since the room may have changed during the sleep.
            MediaRoom *r = room();
            if (!(r && r->hasLocalVideoTrack()) && mounted()) {
                qCDebug(lcCallView).noquote()
                    << "[VoiceCall] No video track found, retrying setCameraEnabled";
                // The inner try keeps a failed retry away from the outer catch, which would reset
                // the camera flags and raise a notice.
                try {
                    co_await switchCamera(false);
                    if (!self)
                        co_return;
                    co_await m_ports.clock->sleep(kCameraRetryMs, this);
                    if (!self)
                        co_return;
                    co_await switchCamera(true);
                } catch (const std::exception &e) {
                    qCDebug(lcCallView).noquote()
                        << "[VoiceCall] Camera retry error: " + QString::fromUtf8(e.what());
                }
                if (!self)
                    co_return;
                // Brings the own tile's hasTrack in line with what the retry achieved.
                update();
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcCallView).noquote()
            << "[VoiceCall] Camera toggle error: " + QString::fromUtf8(e.what());
        // A late failure of an overtaken run must not reset the flags that the newer one has set.
        if (!self || request != m_cameraRequest)
            co_return;
        if (wanted && mounted()) {
            m_cameraOn = false;
            m_cameraWanted = false;
            update();
            if (m_ports.notice) {
                // The reason is looked up as a text of its own and then inserted into the error
                // message; without a text port the bare key is used.
                const QString reason = m_ports.text
                                           ? m_ports.text(voicecall::mediaFailureKey(e), {})
                                           : voicecall::mediaFailureKey(e);
                m_ports.notice(text("voiceCameraError", reason), 3000, false);
            }
        }
    }
}

void CallViewState::lineSwitched()
{
    // The held room kept its own camera state; the flag of the room left behind would light
    // the button and draw an own tile without pictures.
    MediaRoom *r = room();
    m_cameraOn = r && r->hasLocalVideoTrack();
    // Must follow the shown state, because the next tap inverts m_cameraWanted: left at the former
    // room's value, it could ask for the state the camera already has.
    m_cameraWanted = m_cameraOn;
    ++m_cameraRequest; // a toggle still running belonged to the room left behind
    update();
}

void CallViewState::flipCamera()
{
    runDetached(flipCameraAsync(), QStringLiteral("[VoiceCall] flipCamera"));
}

QCoro::Task<> CallViewState::flipCameraAsync()
{
    // With the camera off nothing happens, and the remembered side stays as it was.
    if (!m_cameraOn)
        co_return;
    QPointer<CallViewState> self(this);
    // Kept in a local until the end, so a restart that throws leaves m_frontCamera on the side
    // still in use.
    const bool wantedFront = !m_frontCamera;
    try {
        MediaRoom *r = room();
        if (r && r->hasLocalVideoTrack() && r->localParticipant()) {
            // Works on a copy of the room's options, so all settings but the side carry over into
            // the restart.
            CameraCaptureOptions options = r->options().camera;
            options.frontCamera = wantedFront;
            co_await r->localParticipant()->restartCamera(options);
            if (!self)
                co_return;
        }
        // A running effect is attached again after the restart, with a pause of kReattachMs before
        // it.
        if (m_ports.effects && m_ports.effects->currentEffect() != VideoEffect::none) {
            co_await m_ports.clock->sleep(kReattachMs, this);
            if (!self)
                co_return;
            co_await m_ports.effects->reattach();
            if (!self)
                co_return;
        }
        // Also reached when there was no track to restart; then only the remembered side changes.
        if (mounted()) {
            m_frontCamera = wantedFront;
            update();
        }
    } catch (const std::exception &e) {
        qCDebug(lcCallView).noquote() << "[VoiceCall] flipCamera error: " + QString::fromUtf8(e.what());
    }
}

void CallViewState::stopEffect()
{
    if (m_ports.effects)
        runDetached(m_ports.effects->stopEffect(), QStringLiteral("[VoiceCall] stopEffect"));
}

void CallViewState::dispose()
{
    // Set first: the consent controller stays connected, and from here on its signals end at the
    // check in update().
    m_disposed = true;
    m_hider.cancel();
    disconnect(m_roomChanged);
    // Takes back the sink that attachVideo() gave to the room for the own picture.
    if (MediaRoom *r = room())
        r->setLocalVideoSink(nullptr);
}

} // namespace orvel
