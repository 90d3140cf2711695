#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvel {

namespace mesh {
class MeshTransport;
class PeerId;
} // namespace mesh

// Whether the mesh runs, how many peers are in reach and which contacts it reaches now.
struct MeshStatus
{
    bool running = false;
    int peerCount = 0;
    QHash<QString, bool> visibilityByContactUserId; // missing: not reachable

    MeshStatus copyWith(std::optional<bool> running, std::optional<int> peerCount = std::nullopt,
                        std::optional<QHash<QString, bool>> visibility = std::nullopt) const;
    // Equal maps are equal whatever their insertion order.
    bool operator==(const MeshStatus &) const = default;
    // Independent of the map's order.
    std::size_t hash() const;
};

// The one application-wide mesh status. On this platform nothing marks a contact reachable,
// so the peer count stays 0 and the map empty.
class MeshStatusBloc : public QObject
{
    Q_OBJECT
public:
    // Device to contact user id lookups the registry gives (none answer on this platform).
    using Resolver = std::function<std::optional<QString>(const QByteArray &)>;
    MeshStatusBloc(Resolver deviceToUser, Resolver userToContact, mesh::MeshTransport &transport,
                   QObject *parent = nullptr);

    const MeshStatus &state() const { return m_state; }
    bool isRunning() const { return m_state.running; }
    int peerCount() const { return m_state.peerCount; }
    const QHash<QString, bool> &visibilityByContactUserId() const
    {
        return m_state.visibilityByContactUserId;
    }

    // Emits a copy with `running` replaced; an equal state is not emitted.
    void markRunning(bool running);
    // The ids whose entry is true, in the given order.
    QStringList visibleParticipantsOf(const QStringList &userIds) const;
    // Stops taking changes.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

signals:
    void stateChanged(const orvel::MeshStatus &state);

private:
    void emitState(MeshStatus next);

    mesh::MeshTransport &m_transport;
    Resolver m_deviceToUser;
    Resolver m_userToContact;
    MeshStatus m_state;
    bool m_closed = false;
};

} // namespace orvel
