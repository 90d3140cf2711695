#pragma once

#include "core/utils/clock.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace orvel {

class CallAudioChannel;
class MediaRoom;

// Where the call's sound goes, the other participants' volume, and bringing audio back after
// interruptions or when a remote track stops delivering. Every delayed step re-checks that
// the screen is still shown (and not hanging up) before it acts.
class CallAudioController : public QObject, public CallAudioPort
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the call screen")
    Q_PROPERTY(QString output READ output NOTIFY changed)
    Q_PROPERTY(QString outputIcon READ outputIcon NOTIFY changed)
    // The current output's label, empty for an output without one of its own.
    Q_PROPERTY(QString outputLabel READ outputLabel NOTIFY changed)
    Q_PROPERTY(double peerVolume READ peerVolume NOTIFY changed)

public:
    static constexpr double kDuckedVolume = 0.15;
    static constexpr double kMinPeerVolume = 1.0;
    static constexpr double kMaxPeerVolume = 4.0;
    static constexpr qint64 kWatchdogMs = 5000;
    static constexpr qint64 kWatchdogQuietSec = 12;
    static constexpr qint64 kGateQuietSec = 8;
    static constexpr qint64 kGateIntervalSec = 10;
    static inline const QString kPeerVolumeKey = QStringLiteral("call_peer_volume");

    struct Ports
    {
        CallAudioChannel *channel = nullptr; // none: every channel step fails and is skipped
        Clock *clock = nullptr;
        std::function<MediaRoom *()> room;
        std::function<bool()> mounted;
        std::function<bool()> hangingUp;
        std::function<bool()> muted;
        std::function<bool()> translationActive;
        std::function<bool()> settingUp;
        std::function<bool()> connecting;
        std::function<qint64()> startMs;
        std::function<std::optional<QString>(const QString &key)> readSecure;
        std::function<void(const QString &key, const QString &value)> writeSecure;
        CallTonePlayer *tones = nullptr;
        std::function<QCoro::Task<>()> endSystemCalls;
        // Names for the two default outputs.
        std::function<QString(const QString &key)> text;
        std::function<void()> refresh;
        // Forgets the peers already reported as speaking without audio.
        std::function<void()> clearSilentSpeakers;
    };

    explicit CallAudioController(Ports ports, QObject *parent = nullptr);
    ~CallAudioController() override;

    QString output() const { return m_output; }
    QString outputIcon() const;
    QString outputLabel() const;
    double peerVolume() const { return m_peerVolume; }

    // Picks an output and holds it against the platform's own route changes.
    Q_INVOKABLE void setAudioOutput(const QString &id);
    Q_INVOKABLE void setPeerVolume(double value);
    // Asks for the outputs; `outputsLoaded` answers with the sheet's entries.
    Q_INVOKABLE void loadOutputs();

    // The id an entry of `getAudioOutputs` is chosen and compared by.
    static QString entryId(const QVariantMap &entry);
    static QString iconFor(const QString &id);

    QCoro::Task<> setAudioOutputAsync(QString id);
    QCoro::Task<> applyAudioOutput(QString id);
    QCoro::Task<> forceEarpieceAsync();
    // The sheet's entries: each "id" (chosen by), "name" and "icon".
    QCoro::Task<QVariantList> outputEntries();
    QCoro::Task<> restoreAfterInterruptionAsync();
    QCoro::Task<> playInterruptionBeeps();
    QCoro::Task<> reactivateAsync();
    void loadPeerVolume();
    void onNativeEvent(const QString &name);
    void watchdogTick();
    // An event of the route stream; only what is shown changes.
    void onRouteEvent(const QVariant &event);
    // "bluetoothConnected" → "bluetooth", "bluetoothDisconnected" → "earpiece", else none.
    static std::optional<QString> mapAudioRouteEvent(const QVariant &event);

    // CallAudioPort
    void forceEarpiece() override;
    void applyRemoteVolumes() override;
    void startWatchdog() override;
    void stopWatchdog() override;
    QCoro::Task<> restoreAfterSystemCall() override;
    void restoreAfterInterruption() override;
    void reactivate() override;
    void maybeAutoRecover() override;
    void logDiagnostics(const QString &tag) override;

    bool watchdogRunning() const { return m_watchdog != 0; }
    QHash<QString, int> deadCounters() const { return m_dead; }
    QHash<QString, qint64> byteCounters() const { return m_bytes; }
    // The setter for tests and the start-up of a connection.
    void setOutputShown(const QString &id);

signals:
    void changed();
    void outputsLoaded(const QVariantList &entries);

private:
    bool mounted() const { return !m_ports.mounted || m_ports.mounted(); }
    bool alive() const { return mounted() && !(m_ports.hangingUp && m_ports.hangingUp()); }
    MediaRoom *room() const { return m_ports.room ? m_ports.room() : nullptr; }
    bool muted() const { return m_ports.muted && m_ports.muted(); }
    qint64 secondsSinceStart() const;
    void refresh();
    QCoro::Task<> channelCall(QString method, QString argument = {});
    QCoro::Task<> speakerphone(bool on);
    QCoro::Task<> setMic(bool on);
    QCoro::Task<> resubscribe(QString identity, QString sid, qint64 pauseMs);
    void scheduleWatchdog();

    Ports m_ports;
    QString m_output = QStringLiteral("earpiece");
    double m_peerVolume = 1.0;
    QHash<QString, qint64> m_bytes;
    QHash<QString, int> m_dead;
    std::optional<qint64> m_lastAutoRecoveryMs;
    Clock::TimerId m_watchdog = 0;
    QMetaObject::Connection m_native;
    QMetaObject::Connection m_route;
};

} // namespace orvel
