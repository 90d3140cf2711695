#pragma once

#include "features/mesh/presentation/mesh_navigator.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_voice_service.h"
#include "features/mesh/presentation/mesh_voice_call_models.h"

#include <QObject>
#include <functional>
#include <optional>

namespace orvel {
class Clock;
class MeshCallHistoryRepository;
}

namespace orvel::mesh {

// What the client knows about a peer device's owner.
struct MeshPeerInfo
{
    std::optional<QString> userId;
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
};

// Turns the call service's states into what the user sees: the incoming-call sheet, the call
// screen, and one history entry per ended call.
class MeshVoiceUiCoordinator final : public QObject, public orvel::MeshVoiceUiCoordinator
{
    Q_OBJECT
public:
    struct Deps
    {
        MeshVoiceCallScreenModel::Subscribe subscribe;
        std::function<QCoro::Task<>()> accept;
        std::function<QCoro::Task<>(QString reason)> reject;
        std::function<QCoro::Task<>()> hangUp;
        // Flips the microphone through the call service.
        std::function<QCoro::Task<>()> toggleMute;
        MeshCallHistoryRepository *history = nullptr;
        MeshNavigator *navigator = nullptr;
        std::function<QCoro::Task<MeshPeerInfo>(PeerId)> lookup;
        std::function<void(const PeerId &)> peerHook;
        // Whether the application is in the foreground (unknown counts as yes).
        std::function<bool()> inForeground;
        Clock *clock = nullptr;
    };

    // The dependencies that come from the call service itself.
    static Deps depsFor(mesh::MeshVoiceService &service);

    explicit MeshVoiceUiCoordinator(Deps deps, QObject *parent = nullptr);
    ~MeshVoiceUiCoordinator() override;

    // Follows the call states from now on; a second call does nothing.
    QCoro::Task<> start() override;

private:
    struct PendingCall
    {
        quint32 callId = 0;
        PeerId peer;
        MeshPeerInfo info;
        bool outgoing = false;
        QDateTime startedAt;
        std::optional<QDateTime> activatedAt;
        bool screenShown = false;
    };

    void onState(const CallState &state);
    // The peer's name and picture; none when the look-up failed (logged).
    QCoro::Task<std::optional<MeshPeerInfo>> peerInfo(PeerId peer);
    QCoro::Task<> handleInviting(InvitingState state);
    QCoro::Task<> handleIncoming(IncomingState state);
    QCoro::Task<> handleActive(ActiveState state);
    QCoro::Task<> handleEnded(EndedState state);
    std::unique_ptr<MeshVoiceCallScreenModel> screenFor(const CallState &state, const PeerId &peer,
                                                        const MeshPeerInfo &info);
    void hook(const PeerId &peer);

    Deps m_deps;
    bool m_started = false;
    std::optional<PendingCall> m_pending;
};

} // namespace orvel::mesh
