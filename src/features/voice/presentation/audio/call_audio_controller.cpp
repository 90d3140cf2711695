/*
 * Steers call sound: picks where it comes out, sets the volume of remote audio, and brings
 * microphone, output and remote tracks back after an interruption. User choices and channel events
 * start detached coroutines, which repeat their work after growing delays. They share m_output,
 * the id of the output now shown, and reread it to notice a newer choice. A repeating watchdog
 * compares received byte counts per audio publication, resubscribes a stalled one, and falls back
 * to the full restore if that does not help. The controller may be destroyed during a wait, so the
 * sequences hold a QPointer to it and test it before going on.
 */
#include "features/voice/presentation/audio/call_audio_controller.h"

#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/utils/run_detached.h"
#include "features/voice/domain/room_bots.h"

#include <QLoggingCategory>
#include <QPointer>
#include <cmath>

Q_LOGGING_CATEGORY(lcCallAudio, "orvel.voice.audio")

namespace orvel {

namespace {

// These ids are the values of m_output, the argument handed to the channel and the words its
// current route is compared with, so a changed spelling here would break the match with the
// channel.
const QString kEarpiece = QStringLiteral("earpiece");
const QString kSpeaker = QStringLiteral("speaker");
const QString kBluetooth = QStringLiteral("bluetooth");
const QString kHeadphones = QStringLiteral("headphones");

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString stateName(ConnectionState s)
{
    switch (s) {
    case ConnectionState::Disconnected:
        return QStringLiteral("disconnected");
    case ConnectionState::Connecting:
        return QStringLiteral("connecting");
    case ConnectionState::Connected:
        return QStringLiteral("connected");
    case ConnectionState::Reconnecting:
        return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the four cases above; the log then shows an empty state.
    return QString();
}

} // namespace

CallAudioController::CallAudioController(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    // The clock is used without a null check from here on, for sleeps, timestamps and the
    // watchdog, so it must be set before any other method runs.
    if (!m_ports.clock)
        m_ports.clock = &Clock::instance();
    // Without a channel no native or route event arrives; choosing an output then still works
    // through the room's speakerphone switch.
    if (m_ports.channel) {
        m_native = connect(m_ports.channel, &CallAudioChannel::nativeEvent, this,
                           &CallAudioController::onNativeEvent);
        m_route = connect(m_ports.channel, &CallAudioChannel::routeEvent, this,
                          &CallAudioController::onRouteEvent);
    }
}

CallAudioController::~CallAudioController()
{
    // Cancels the pending timer through the clock, so the clock has to outlive the controller.
    stopWatchdog();
}

// Tells both listeners, the signal first and the port second, that something shown has changed.
// Does nothing once the screen is unmounted, so callers may change state first and call this
// without a check of their own.
void CallAudioController::refresh()
{
    if (!mounted())
        return;
    emit changed();
    if (m_ports.refresh)
        m_ports.refresh();
}

// Changes only what is shown and does not switch the sound. It serves route changes that the
// device has already made; setAudioOutputAsync is the way to ask for a switch.
void CallAudioController::setOutputShown(const QString &id)
{
    if (m_output == id)
        return;
    m_output = id;
    refresh();
}

QString CallAudioController::iconFor(const QString &id)
{
    if (id == kEarpiece)
        return QStringLiteral("phone_in_talk");
    if (id == kBluetooth)
        return QStringLiteral("bluetooth_audio");
    if (id == kHeadphones)
        return QStringLiteral("headphones");
    // The speaker and any unknown id share this icon, so a row for a device type not listed here
    // still gets one.
    return QStringLiteral("volume_up");
}

QString CallAudioController::outputIcon() const
{
    return iconFor(m_output);
}

QString CallAudioController::outputLabel() const
{
    // The table holds text keys rather than finished texts and is built once; the text is looked
    // up per call, so a change of language shows at the next call. An unknown id gives an empty
    // label, and without a text port the key itself is returned.
    static const QHash<QString, QString> keys{{kEarpiece, QStringLiteral("voiceAudioPhone")},
                                              {kSpeaker, QStringLiteral("voiceAudioSpeaker")},
                                              {kBluetooth, QStringLiteral("voiceAudioBluetooth")},
                                              {kHeadphones, QStringLiteral("voiceAudioHeadphones")}};
    const QString key = keys.value(m_output);
    if (key.isEmpty())
        return QString();
    return m_ports.text ? m_ports.text(key) : key;
}

// Whole seconds, rounded down: 9,999 ms after the start gives 9. With no startMs port the start
// counts as 0, so the result is the clock's own time in seconds. The watchdog and the recovery
// gate compare their quiet periods with it.
qint64 CallAudioController::secondsSinceStart() const
{
    const qint64 start = m_ports.startMs ? m_ports.startMs() : 0;
    return (m_ports.clock->nowMs() - start) / 1000;
}

// Runs one channel method by name and swallows its failure, so callers can chain steps without a
// try block. A name other than the two below does nothing, without an error. The strings are taken
// by value because the coroutine may outlast the caller's variables.
QCoro::Task<> CallAudioController::channelCall(QString method, QString argument)
{
    QPointer<CallAudioChannel> channel(m_ports.channel);
    if (!channel)
        co_return;
    try {
        if (method == u"requestAudioFocus")
            co_await channel->requestAudioFocus();
        else if (method == u"setAudioOutput")
            co_await channel->setAudioOutput(argument);
    } catch (const std::exception &) {
        // The native side may be missing: the sequence goes on.
    }
}

// Switches the room's speakerphone as far as possible: no room or a failed switch is passed over
// silently, and the caller goes on to the channel step.
QCoro::Task<> CallAudioController::speakerphone(bool on)
{
    MediaRoom *r = room();
    if (!r)
        co_return;
    QPointer<MediaRoom> guard(r);
    try {
        co_await r->setSpeakerphoneOn(on);
    } catch (const std::exception &) {
    }
}

// Unlike speakerphone and channelCall this one throws, both when there is no local participant and
// when the switch fails. The callers here catch it, so that a dead microphone does not stop the
// rest of a restore.
QCoro::Task<> CallAudioController::setMic(bool on)
{
    MediaRoom *r = room();
    LocalParticipant *local = r ? r->localParticipant() : nullptr;
    if (!local)
        throw MediaError(QStringLiteral("no local participant"));
    co_await local->setMicrophoneEnabled(on);
}

// --- outputs ---------------------------------------------------------------------------------

void CallAudioController::setAudioOutput(const QString &id)
{
    runDetached(setAudioOutputAsync(id), QStringLiteral("[VoiceCall] setAudioOutput"));
}

// Shows the choice at once, applies it, then applies it again after waits of 200, 600 and 1500 ms,
// which is about 200, 800 and 2300 ms after the first time. A route changed by something else in
// between is thus set back.
QCoro::Task<> CallAudioController::setAudioOutputAsync(QString id)
{
    QPointer<CallAudioController> self(this);
    m_output = id;
    refresh();
    co_await applyAudioOutput(id);
    for (const qint64 wait : {200, 600, 1500}) {
        if (!self)
            co_return;
        co_await m_ports.clock->sleep(wait, this);
        // A newer choice ends this series. If the speaker is picked 300 ms after the earpiece, the
        // earpiece series wakes at about 800 ms, sees another m_output and leaves, so the two do
        // not fight over the route.
        if (!self || !mounted() || m_output != id)
            co_return;
        co_await applyAudioOutput(id);
    }
}

// Two steps for one output: the room's speakerphone flag is on just for the speaker, then the
// channel is told the exact id. The flag alone cannot tell earpiece, bluetooth and headphones
// apart.
QCoro::Task<> CallAudioController::applyAudioOutput(QString id)
{
    QPointer<CallAudioController> self(this);
    co_await speakerphone(id == kSpeaker);
    if (!self)
        co_return;
    co_await channelCall(QStringLiteral("setAudioOutput"), id);
}

void CallAudioController::forceEarpiece()
{
    runDetached(forceEarpieceAsync(), QStringLiteral("[VoiceCall] forceEarpiece"));
}

// Sets the earpiece five times, at about 100, 400, 1100, 2600 and 5600 ms, counting the waits
// alone. It leaves m_output as it is. A different choice skips a round but does not end the
// series, so later rounds apply again if the user returns to the earpiece.
QCoro::Task<> CallAudioController::forceEarpieceAsync()
{
    QPointer<CallAudioController> self(this);
    for (const qint64 wait : {100, 300, 700, 1500, 3000}) {
        co_await m_ports.clock->sleep(wait, this);
        if (!self || !mounted())
            co_return;
        if (m_output != kEarpiece)
            continue; // the user chose another output meanwhile
        co_await speakerphone(false);
        if (!self)
            co_return;
        co_await channelCall(QStringLiteral("setAudioOutput"), kEarpiece);
        if (!self)
            co_return;
    }
}

// The type comes before the id, because icons and outputs are matched by words such as
// "bluetooth". An entry with type "bluetooth" and id "7" becomes "bluetooth"; the id counts only
// when the type is missing or empty.
QString CallAudioController::entryId(const QVariantMap &entry)
{
    const QString type = entry.value(QStringLiteral("type")).toString();
    if (!type.isEmpty())
        return type;
    return entry.value(QStringLiteral("id")).toString();
}

// Builds the rows for the output sheet. It starts from earpiece and speaker and replaces both when
// the channel answers with at least one entry; a missing channel, a failure or an empty answer
// keeps the two defaults.
QCoro::Task<QVariantList> CallAudioController::outputEntries()
{
    QPointer<CallAudioController> self(this);
    const auto name = [this](const char *key) {
        return m_ports.text ? m_ports.text(QString::fromLatin1(key)) : QString::fromLatin1(key);
    };
    QList<QVariantMap> entries{
        {{QStringLiteral("id"), kEarpiece}, {QStringLiteral("name"), name("voiceAudioPhone")},
         {QStringLiteral("type"), kEarpiece}},
        {{QStringLiteral("id"), kSpeaker}, {QStringLiteral("name"), name("voiceAudioSpeaker")},
         {QStringLiteral("type"), kSpeaker}}};
    if (QPointer<CallAudioChannel> channel(m_ports.channel); channel) {
        try {
            QList<QVariantMap> answered = co_await channel->getAudioOutputs();
            // An empty answer would leave the sheet without a row: the defaults stay then.
            if (!answered.isEmpty()) {
                entries.clear();
                for (const QVariantMap &raw : answered) {
                    QVariantMap texts;
                    // Values of any type become strings, so a numeric id from the native side can
                    // be read like the others.
                    for (auto it = raw.begin(); it != raw.end(); ++it)
                        texts.insert(it.key(), it.value().toString());
                    entries << texts;
                }
            }
        } catch (const std::exception &) {
        }
    }
    QVariantList out;
    // If the controller is gone after the channel's answer the list comes back empty; loadOutputs
    // tests its own pointer as well and then emits nothing.
    if (!self)
        co_return out;
    for (const QVariantMap &e : entries) {
        const QString id = entryId(e);
        const QString shown = e.value(QStringLiteral("name")).toString();
        // A nameless device shows its id, so no row is blank as long as the entry has an id or a
        // type.
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), shown.isEmpty() ? id : shown},
                           {QStringLiteral("icon"), iconFor(id)}};
    }
    co_return out;
}

void CallAudioController::loadOutputs()
{
    QPointer<CallAudioController> self(this);
    // The lambda captures nothing and takes the pointer as a parameter. Parameters are kept in the
    // coroutine's own frame, while captures would vanish with the lambda when this method returns,
    // before the coroutine has finished.
    auto run = [](QPointer<CallAudioController> self) -> QCoro::Task<> {
        const QVariantList entries = co_await self->outputEntries();
        if (self && self->mounted())
            emit self->outputsLoaded(entries);
    };
    runDetached(run(self), QStringLiteral("[VoiceCall] outputs"));
}

// Translates a route event into an output id. Losing bluetooth maps to the earpiece, whichever
// output was in use before it. Anything that is not a map, or has another event name, gives no id
// and leaves the shown output alone.
std::optional<QString> CallAudioController::mapAudioRouteEvent(const QVariant &event)
{
    if (event.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QString name = event.toMap().value(QStringLiteral("event")).toString();
    if (name == u"bluetoothConnected")
        return kBluetooth;
    if (name == u"bluetoothDisconnected")
        return kEarpiece;
    return std::nullopt;
}

void CallAudioController::onRouteEvent(const QVariant &event)
{
    if (!mounted())
        return;
    const std::optional<QString> id = mapAudioRouteEvent(event);
    if (id && *id != m_output)
        setOutputShown(*id);
}

// --- volumes ---------------------------------------------------------------------------------

void CallAudioController::applyRemoteVolumes()
{
    MediaRoom *r = room();
    if (!r)
        return;
    // While translation is active, everyone but the translator is set to kDuckedVolume, so the
    // translated voice stands out; the translator keeps the user's chosen volume. The volume is
    // set on the tracks present now, so this has to run again when a track arrives or translation
    // is switched.
    const bool translation = m_ports.translationActive && m_ports.translationActive();
    for (RemoteParticipant *p : r->remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            if (pub->kind() != TrackKind::Audio || !pub->track())
                continue;
            const bool ducked = translation && !roombots::isTranslator(p->identity());
            pub->track()->setVolume(ducked ? kDuckedVolume : m_peerVolume);
        }
}

// Restores the saved volume. A missing or unreadable value, or one that is not a number, leaves
// the current volume as it was; a number out of range is pulled to the nearest limit.
void CallAudioController::loadPeerVolume()
{
    std::optional<QString> stored;
    try {
        stored = m_ports.readSecure ? m_ports.readSecure(kPeerVolumeKey) : std::nullopt;
    } catch (const std::exception &) {
        return;
    }
    if (!stored)
        return;
    bool ok = false;
    const double value = stored->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return;
    if (!mounted())
        return;
    m_peerVolume = std::clamp(value, kMinPeerVolume, kMaxPeerVolume);
    refresh();
    applyRemoteVolumes();
}

void CallAudioController::setPeerVolume(double value)
{
    if (!std::isfinite(value))
        return;
    m_peerVolume = std::clamp(value, kMinPeerVolume, kMaxPeerVolume);
    // The volume is shown and applied before it is stored, so a failed write costs nothing in the
    // running call.
    refresh();
    applyRemoteVolumes();
    try {
        // Two decimals are stored: 0.456 is saved as "0.46", while this call goes on with 0.456.
        if (m_ports.writeSecure)
            m_ports.writeSecure(kPeerVolumeKey, QString::number(m_peerVolume, 'f', 2));
    } catch (const std::exception &) {
        // Kept for this screen only.
    }
}

// --- native events and restores --------------------------------------------------------------

void CallAudioController::onNativeEvent(const QString &name)
{
    // A lost or lowered sound plays beeps, a full resume runs the long restore, and the end of
    // ducking just sets the output again. Other names are ignored.
    if (name == u"audioInterrupted" || name == u"audioDucked") {
        runDetached(playInterruptionBeeps(), QStringLiteral("[VoiceCall] beeps"));
    } else if (name == u"audioResumed") {
        restoreAfterInterruption();
    } else if (name == u"audioUnducked") {
        if (alive())
            runDetached(applyAudioOutput(m_output), QStringLiteral("[VoiceCall] unducked"));
    }
}

// Two tones of 180 ms with 350 ms between them, about 710 ms in all. The screen and the tone port
// are tested at the start of a pass, so leaving the screen during the pause drops the second tone.
QCoro::Task<> CallAudioController::playInterruptionBeeps()
{
    QPointer<CallAudioController> self(this);
    for (int pass = 0; pass < 2; ++pass) {
        if (!self || !mounted() || !m_ports.tones)
            co_return;
        m_ports.tones->play(0.7);
        co_await m_ports.clock->sleep(180, this);
        // Only the controller's existence is tested here, not the screen: a tone that has begun
        // must be stopped even if the screen closed meanwhile.
        if (!self)
            co_return;
        m_ports.tones->stop();
        if (pass == 0) {
            co_await m_ports.clock->sleep(350, this);
        }
    }
}

void CallAudioController::restoreAfterInterruption()
{
    runDetached(restoreAfterInterruptionAsync(), QStringLiteral("[VoiceCall] restore"));
}

// Rebuilds the sound in four passes, at about 0, 500, 1700 and 4200 ms plus the time the steps
// take. A pass asks for audio focus and resubscribes the remote audio; the first also restarts the
// microphone. The output is set once, after the last pass. The sequence gives up as soon as the
// call is no longer alive.
QCoro::Task<> CallAudioController::restoreAfterInterruptionAsync()
{
    QPointer<CallAudioController> self(this);
    qCDebug(lcCallAudio).noquote() << "[VoiceCall] _restoreAudioAfterInterruption: starting";
    logDiagnostics(QStringLiteral("restoreAudio.before"));
    if (m_ports.clearSilentSpeakers)
        m_ports.clearSilentSpeakers();
    bool first = true;
    for (const qint64 wait : {0, 500, 1200, 2500}) {
        if (wait > 0) {
            co_await m_ports.clock->sleep(wait, this);
            if (!self || !alive())
                co_return;
        }
        co_await channelCall(QStringLiteral("requestAudioFocus"));
        if (!self || !alive())
            co_return;
        // The microphone is switched off and on again in the first pass alone; repeating it would
        // cut the user's speech in later passes. Mute is read after the 100 ms pause, so a user
        // who muted in that time stays muted.
        if (first) {
            first = false;
            try {
                co_await setMic(false);
                if (!self)
                    co_return;
                co_await m_ports.clock->sleep(100, this);
                if (!self)
                    co_return;
                co_await setMic(!muted());
            } catch (const std::exception &) {
            }
            if (!self || !alive())
                co_return;
        }
        if (MediaRoom *r = room()) {
            // Identities and sids are copied before the first wait. Participants and publications
            // may disappear while resubscribe is suspended, and pointers or a running loop over
            // the room's lists would then be invalid.
            QList<QPair<QString, QString>> pubs;
            for (RemoteParticipant *p : r->remoteParticipants())
                for (RemoteTrackPublication *pub : p->trackPublications())
                    if (pub->kind() == TrackKind::Audio)
                        pubs << qMakePair(p->identity(), pub->sid());
            for (const auto &[identity, sid] : pubs) {
                co_await resubscribe(identity, sid, 50);
                if (!self || !alive())
                    co_return;
            }
        }
    }
    if (!self || !alive())
        co_return;
    co_await channelCall(QStringLiteral("setAudioOutput"), m_output);
    if (!self || !alive())
        co_return;
    // Bluetooth and headphones leave the speakerphone flag untouched; for them the channel call
    // above is the whole switch.
    if (m_output == kEarpiece)
        co_await speakerphone(false);
    else if (m_output == kSpeaker)
        co_await speakerphone(true);
    if (!self)
        co_return;
    refresh();
    qCDebug(lcCallAudio).noquote() << "[VoiceCall] _restoreAudioAfterInterruption: complete";
}

// Drops one publication and takes it again after pauseMs, to get its sound flowing anew. If the
// participant or the publication has gone during the pause, nothing is subscribed. The restore
// pauses 50 ms per track, the watchdog 200 ms.
QCoro::Task<> CallAudioController::resubscribe(QString identity, QString sid, qint64 pauseMs)
{
    QPointer<CallAudioController> self(this);
    // The publication is looked up again after each wait: it may be gone by then.
    const auto find = [this, identity, sid]() -> RemoteTrackPublication * {
        MediaRoom *r = room();
        RemoteParticipant *p = r ? r->remoteParticipant(identity) : nullptr;
        return p ? p->publication(sid) : nullptr;
    };
    if (RemoteTrackPublication *pub = find())
        co_await pub->unsubscribe();
    co_await m_ports.clock->sleep(pauseMs, this);
    if (!self)
        co_return;
    if (RemoteTrackPublication *pub = find())
        co_await pub->subscribe();
}

// Ends the system's calls first, then takes the audio back step by step. The waits add up to 5000
// ms: 1000 before the first pass, 3500 between the four passes and 500 before the earpiece is set.
QCoro::Task<> CallAudioController::restoreAfterSystemCall()
{
    QPointer<CallAudioController> self(this);
    qCDebug(lcCallAudio).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: starting";
    try {
        if (m_ports.endSystemCalls)
            co_await m_ports.endSystemCalls();
        // A failure to end the calls is logged and the restore goes on, since the room's audio has
        // to be recovered either way.
        qCDebug(lcCallAudio).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: endAllCalls done";
    } catch (const std::exception &e) {
        qCDebug(lcCallAudio).noquote()
            << "[VoiceCall] _restoreAudioAfterCallKit: endAllCalls error: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    co_await m_ports.clock->sleep(1000, this);
    if (!self || !alive())
        co_return;
    for (const qint64 wait : {0, 500, 1000, 2000}) {
        if (wait > 0) {
            co_await m_ports.clock->sleep(wait, this);
            if (!self || !alive())
                co_return;
        }
        co_await channelCall(QStringLiteral("requestAudioFocus"));
        if (!self)
            co_return;
        try {
            co_await setMic(true);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
    }
    co_await m_ports.clock->sleep(500, this);
    if (!self || !alive())
        co_return;
    co_await channelCall(QStringLiteral("setAudioOutput"), kEarpiece);
    if (!self)
        co_return;
    co_await speakerphone(false);
    if (!self)
        co_return;
    refresh();
    qCDebug(lcCallAudio).noquote() << "[VoiceCall] _restoreAudioAfterCallKit: complete";
}

void CallAudioController::reactivate()
{
    runDetached(reactivateAsync(), QStringLiteral("[VoiceCall] reactivate"));
}

// Takes the audio back in order: focus, then the microphone following the mute state, then the
// output. The device's current route decides whether the output is set again or just shown.
QCoro::Task<> CallAudioController::reactivateAsync()
{
    QPointer<CallAudioController> self(this);
    co_await channelCall(QStringLiteral("requestAudioFocus"));
    if (!self)
        co_return;
    try {
        co_await setMic(!muted());
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    std::optional<QString> route;
    if (QPointer<CallAudioChannel> channel(m_ports.channel); channel) {
        try {
            route = co_await channel->getCurrentAudioRoute();
        } catch (const std::exception &) {
        }
    }
    if (!self)
        co_return;
    // With headphones or bluetooth already in use, the device's route wins and only the shown
    // output follows it. Setting m_output again here would pull the sound away from them. No
    // route, after a failure or without a channel, leads to the reapplying below.
    if (route && (*route == kHeadphones || *route == kBluetooth)) {
        if (mounted() && *route != m_output)
            setOutputShown(*route);
        co_return;
    }
    if (m_output == kEarpiece)
        co_await forceEarpieceAsync();
    else
        co_await setAudioOutputAsync(m_output);
}

// --- watchdog --------------------------------------------------------------------------------

void CallAudioController::startWatchdog()
{
    // Cancels a running chain first, so a second start does not leave two timers ticking, which
    // would count stalls twice as fast.
    stopWatchdog();
    scheduleWatchdog();
}

void CallAudioController::stopWatchdog()
{
    // The id is set to 0 as it is cancelled, so a repeated stop does nothing.
    if (m_watchdog)
        m_ports.clock->cancel(std::exchange(m_watchdog, 0));
}

void CallAudioController::scheduleWatchdog()
{
    QPointer<CallAudioController> self(this);
    m_watchdog = m_ports.clock->schedule(kWatchdogMs, [self] {
        if (!self)
            return;
        // This timer has fired, so its id is dropped. The next one is armed before the tick runs,
        // so m_watchdog already holds its id and a stop during the tick would cancel it.
        self->m_watchdog = 0;
        self->scheduleWatchdog();
        self->watchdogTick();
    });
}

// Looks for audio publications that should deliver sound but receive no new bytes. With readings
// of 1000, 1000, 1000, 1000, 1000 the first is the base, the next two give dead 1 and 2 and a
// resubscribe, the fourth gives 3 and waits, and the fifth gives 4 and asks for full recovery.
void CallAudioController::watchdogTick()
{
    MediaRoom *r = room();
    if (!alive() || !r || secondsSinceStart() < kWatchdogQuietSec)
        return;
    for (RemoteParticipant *p : r->remoteParticipants()) {
        const QString identity = p->identity();
        if (!roombots::isShownInCall(identity))
            continue;
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            if (pub->kind() != TrackKind::Audio)
                continue;
            const QString sid = pub->sid();
            // An unsubscribed or muted publication is expected to be silent. Its base and count
            // are forgotten, so after unmuting the first reading is a new base and not a stall.
            if (!pub->isSubscribed() || !pub->track() || pub->isMuted()) {
                m_bytes.remove(sid);
                m_dead.remove(sid);
                continue;
            }
            const qint64 bytes = pub->track()->bytesReceived();
            // A negative count is no usable reading: the base and the stall count stay as they are
            // for the next tick.
            if (bytes < 0)
                continue;
            const std::optional<qint64> previous =
                m_bytes.contains(sid) ? std::optional<qint64>(m_bytes.value(sid)) : std::nullopt;
            m_bytes.insert(sid, bytes);
            if (!previous)
                continue;
            // Any growth clears the count, so only stalls in a row add up.
            if (bytes > *previous) {
                m_dead.insert(sid, 0);
                continue;
            }
            const int dead = m_dead.value(sid, 0) + 1;
            m_dead.insert(sid, dead);
            // Tested for equality, so the resubscribe starts once per run of stalls and the tick
            // with count 3 leaves it time to take effect.
            if (dead == 2) {
                qCDebug(lcCallAudio).noquote() << "[AudioFlow] " + identity + " pub=" + sid +
                                                      " dead (no bytes for ~10s) — resubscribing";
                auto run = [](QPointer<CallAudioController> self, QString identity,
                              QString sid) -> QCoro::Task<> {
                    try {
                        co_await self->resubscribe(identity, sid, 200);
                    } catch (const std::exception &e) {
                        qCDebug(lcCallAudio).noquote()
                            << "[AudioFlow] resubscribe failed: " + QString::fromUtf8(e.what());
                    }
                };
                runDetached(run(QPointer<CallAudioController>(this), identity, sid),
                            QStringLiteral("[AudioFlow] resubscribe"));
            } else if (dead >= 4) {
                qCDebug(lcCallAudio).noquote()
                    << "[AudioFlow] " + identity + " still dead after resubscribe — full audio recovery";
                // The count restarts even if the gate below refuses, so a track that stays silent
                // goes through another resubscribe before it asks for full recovery again.
                m_dead.insert(sid, 0);
                maybeAutoRecover();
            }
        }
    }
}

// Lets a full recovery through unless the call is still being set up or connected, is too young,
// or had one less than kGateIntervalSec ago. The restore interrupts microphone and remote audio
// for a moment, so several silent tracks must not start it one after another.
void CallAudioController::maybeAutoRecover()
{
    if ((m_ports.settingUp && m_ports.settingUp()) || (m_ports.connecting && m_ports.connecting()) ||
        secondsSinceStart() < kGateQuietSec)
        return;
    const qint64 now = m_ports.clock->nowMs();
    if (m_lastAutoRecoveryMs && (now - *m_lastAutoRecoveryMs) / 1000 < kGateIntervalSec)
        return;
    // Stamped before the restore starts, so the interval runs from its beginning, and a second
    // silent track in the same tick is turned away by a positive interval.
    m_lastAutoRecoveryMs = now;
    qCDebug(lcCallAudio).noquote() << "[AudioDiag] auto-recovery triggered (peer speaking, no audio)";
    restoreAfterInterruption();
}

void CallAudioController::logDiagnostics(const QString &tag)
{
    const QString head = QStringLiteral("[AudioDiag/") + tag + u']';
    MediaRoom *r = room();
    if (!r) {
        qCDebug(lcCallAudio).noquote() << head + " no room";
        return;
    }
    const bool translation = m_ports.translationActive && m_ports.translationActive();
    qCDebug(lcCallAudio).noquote() << head + " state=" + stateName(r->connectionState()) +
                                          " output=" + m_output + " muted=" + flag(muted()) +
                                          " translationActive=" + flag(translation);
    for (RemoteParticipant *p : r->remoteParticipants())
        for (RemoteTrackPublication *pub : p->trackPublications()) {
            if (pub->kind() != TrackKind::Audio)
                continue;
            const bool present = pub->track() != nullptr;
            qCDebug(lcCallAudio).noquote()
                << head + "   peer=" + p->identity() + " name=" + pub->info().name + " sid=" +
                       pub->sid() + " subscribed=" + flag(pub->isSubscribed() && present) +
                       " muted=" + flag(pub->isMuted()) + " trackPresent=" + flag(present) +
                       " mstEnabled=" + (present ? flag(!pub->isMuted()) : QStringLiteral("null")) +
                       " isSpeaking=" + flag(p->isSpeaking()) + " audioLevel=" +
                       QString::number(p->isSpeaking() ? 1.0 : 0.0);
        }
}

} // namespace orvel
