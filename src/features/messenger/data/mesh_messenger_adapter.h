#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/messenger_repository.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class MeshMessagingService;
namespace mesh {
class MeshTransport;
}

struct AdaptedInboundMessage
{
    QString senderUserId;
    QString conversationId;
    QString content;
    IsoDateTime sentAt;
};

struct AdaptedPeerDiscovered
{
    QByteArray deviceKey;
    QString contactUserId;
};

// The bridge between the mesh and the messenger: turns inbound text envelopes into messenger
// records, sends ours to a contact's device, writes the mesh history records and tells which
// contact a newly discovered device belongs to.
class MeshMessengerAdapter : public QObject
{
    Q_OBJECT
public:
    using SelfUserId = std::function<std::optional<QString>()>;
    using DeviceToUserKey = std::function<std::optional<QByteArray>(const QByteArray &deviceKey)>;
    using UserKeyToContact = std::function<std::optional<QString>(const QByteArray &userKey)>;
    using EnvelopeSender = std::function<QCoro::Task<>(Json envelope, QByteArray toUserPk)>;
    using HistoryCallback = std::function<void(const Json &record)>;
    // Whether the contact takes part in the conversation as this device knows it.
    using Membership =
        std::function<bool(const QString &conversationId, const QString &contactUserId)>;

    MeshMessengerAdapter(SelfUserId selfUserId, DeviceToUserKey deviceToUserKey,
                         UserKeyToContact userKeyToContact, MeshMessagingService &inboundSource,
                         mesh::MeshTransport &discoverySource, EnvelopeSender send,
                         HistoryCallback onHistory, Membership isMember, QObject *parent = nullptr);

    // Subscribes once to the inbound envelopes and to discovery; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // A text envelope: v 1, type "text", the send time in UTC.
    static Json textEnvelope(const QString &conversationId, const QString &clientId,
                             const QString &text, const IsoDateTime &sentAt);

    // Sends to one device of the contact; a failure of the sender reaches the caller and
    // writes no history record.
    QCoro::Task<> sendEnvelopeToPeer(QString contactUserId, Json envelope, QByteArray deviceKey);
    void emitOutbound(const MeshOutboundMessage &message) { emit outbound(message); }

signals:
    void inbound(const orvel::AdaptedInboundMessage &message);
    void outbound(const orvel::MeshOutboundMessage &message);
    void peerDiscovered(const orvel::AdaptedPeerDiscovered &event);

private:
    void onInbound(const Json &envelope, const QByteArray &deviceKey);
    void onDiscovery(const QByteArray &deviceKey);
    std::optional<QString> contactOf(const QByteArray &deviceKey, bool logMisses) const;
    Json historyRecord(const QString &id, const QString &conversationId,
                       const QString &contactUserId, const QString &senderId,
                       const QString &content, const char *direction,
                       const IsoDateTime &sentAt) const;

    SelfUserId m_selfUserId;
    DeviceToUserKey m_deviceToUserKey;
    UserKeyToContact m_userKeyToContact;
    MeshMessagingService &m_inboundSource;
    mesh::MeshTransport &m_discoverySource;
    EnvelopeSender m_send;
    HistoryCallback m_onHistory;
    Membership m_isMember;
    QMetaObject::Connection m_inboundConnection;
    QMetaObject::Connection m_discoveryConnection;
    bool m_started = false;
};

} // namespace orvel
