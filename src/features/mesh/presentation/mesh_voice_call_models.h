#pragma once

#include "features/mesh/data/mesh_voice_service.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <functional>
#include <optional>

namespace orvel {
class Clock;
class ClockTimer;
}

namespace orvel::mesh {

// The name a call shows: the peer's name, else "Mesh device " and the first eight hexadecimal
// characters of its device key.
QString meshCallDisplayName(const std::optional<QString> &name, const PeerId &peer);
// The call screen's status line for a state: "Calling…", the elapsed m:ss, or the end text.
QString meshCallStatusText(const CallState &state, qint64 elapsedSec);

// What the full-screen call page shows and does: it follows the call's states, counts the
// active time every second from the activation time and closes itself 1.5 s after the end.
class MeshVoiceCallScreenModel final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call coordinator")
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(QString peerKeyHex READ peerKeyHex CONSTANT)
public:
    static constexpr qint64 kCloseDelayMs = 1500;

    struct Inputs
    {
        CallState openedWith;
        PeerId peer = PeerId(QByteArray(32, '\0'));
        std::optional<QString> peerName;
        std::optional<QString> avatarUrl;
        std::function<QCoro::Task<>()> mute;
        std::function<QCoro::Task<>()> hangUp;
    };

    // Connects `receiver` to the call's state stream.
    using Subscribe = std::function<QMetaObject::Connection(
        QObject *receiver, std::function<void(const CallState &)> onState)>;

    // Follows the states `subscribe` gives from now on (none: only the opening state).
    MeshVoiceCallScreenModel(Inputs inputs, const Subscribe &subscribe, Clock &clock,
                             QObject *parent = nullptr);

    QString displayName() const;
    QString initial() const;
    QString avatarUrl() const { return m_inputs.avatarUrl.value_or(QString()); }
    QString peerKeyHex() const { return m_inputs.peer.toHex(); }
    QString statusText() const { return meshCallStatusText(m_shown, m_elapsedSec); }
    bool muted() const { return m_muted; }
    bool closed() const { return m_closed; }
    const CallState &shown() const { return m_shown; }
    qint64 elapsedSec() const { return m_elapsedSec; }

    void apply(const CallState &state);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void hangUp();

signals:
    void changed();
    // The screen should be popped.
    void closeRequested();

private:
    void tick();

    Inputs m_inputs;
    Clock &m_clock;
    CallState m_shown = IdleState{};
    std::optional<QDateTime> m_activeSince;
    qint64 m_elapsedSec = 0;
    bool m_muted = false;
    bool m_closed = false;
    ClockTimer *m_ticker = nullptr;
    ClockTimer *m_closeTimer = nullptr;
};

// The incoming-call sheet: accept or decline once; left alone for 30 s it declines.
class MeshIncomingCallSheetModel final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call coordinator")
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
    Q_PROPERTY(bool handled READ handled NOTIFY handledChanged)
public:
    static constexpr qint64 kLimitMs = 30000;

    MeshIncomingCallSheetModel(PeerId peer, std::optional<QString> name,
                               std::optional<QString> avatarUrl, std::function<void()> accept,
                               std::function<void()> decline, Clock &clock,
                               QObject *parent = nullptr);

    QString displayName() const { return meshCallDisplayName(m_name, m_peer); }
    QString initial() const { return displayName().left(1).toUpper(); }
    QString avatarUrl() const { return m_avatarUrl.value_or(QString()); }
    bool handled() const { return m_handled; }

    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();

signals:
    void handledChanged();

private:
    bool take();

    PeerId m_peer;
    std::optional<QString> m_name;
    std::optional<QString> m_avatarUrl;
    std::function<void()> m_accept;
    std::function<void()> m_decline;
    ClockTimer *m_limit = nullptr;
    bool m_handled = false;
};

} // namespace orvel::mesh
