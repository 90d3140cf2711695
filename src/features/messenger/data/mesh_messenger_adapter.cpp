/*
 * Translates between mesh envelopes, which know only device keys, and messenger records, which are
 * keyed by contact and conversation. An inbound envelope passes three gates in order: its device
 * key must lead to a contact, its fields must read, and that contact must belong to the
 * conversation; only then is a history record handed over and the signal emitted. Outbound
 * envelopes go through the injected sender, and their record is written once the send has
 * completed. Discovery shares the key lookup with the inbound path, but a miss there is silent.
 */
#include "mesh_messenger_adapter.h"

#include "core/utils/logging.h"
#include "features/mesh/data/mesh_services.h"
#include "features/mesh/data/mesh_transport.h"

#include <QPointer>

namespace orvel {

namespace {

// The text envelope's fields; none when a field is missing or of the wrong type.
struct TextEnvelope
{
    QString conversationId;
    QString clientId;
    QString text;
    IsoDateTime sentAt;
};

std::optional<TextEnvelope> readTextEnvelope(const Json &envelope)
{
    // A missing "type" compares as an empty optional, which is unequal to "text", so it is
    // rejected here as well.
    if (stringAt(envelope, "type") != QStringLiteral("text"))
        return std::nullopt;
    const auto convId = stringAt(envelope, "convId");
    const auto clientId = stringAt(envelope, "clientId");
    const auto text = stringAt(envelope, "text");
    const auto sentAtText = stringAt(envelope, "sentAt");
    if (!convId || !clientId || !text || !sentAtText)
        return std::nullopt;
    // An unreadable time rejects the whole envelope rather than letting the message through with a
    // made-up one.
    const auto sentAt = IsoDateTime::parse(*sentAtText);
    if (!sentAt)
        return std::nullopt;
    return TextEnvelope{*convId, *clientId, *text, sentAt->toUtc()};
}

} // namespace

// Subscribes to nothing yet. The two sources are held by reference and used in start(), so they
// must still exist when it is called.
MeshMessengerAdapter::MeshMessengerAdapter(SelfUserId selfUserId, DeviceToUserKey deviceToUserKey,
                                           UserKeyToContact userKeyToContact,
                                           MeshMessagingService &inboundSource,
                                           mesh::MeshTransport &discoverySource,
                                           EnvelopeSender send, HistoryCallback onHistory,
                                           Membership isMember, QObject *parent)
    : QObject(parent), m_selfUserId(std::move(selfUserId)),
      m_deviceToUserKey(std::move(deviceToUserKey)),
      m_userKeyToContact(std::move(userKeyToContact)), m_inboundSource(inboundSource),
      m_discoverySource(discoverySource), m_send(std::move(send)),
      m_onHistory(std::move(onHistory)), m_isMember(std::move(isMember))
{
}

void MeshMessengerAdapter::start()
{
    m_started = true;
    // The stored connection handle is the guard: a second start() finds it valid and does not
    // connect again, which would deliver each envelope twice.
    if (!m_inboundConnection) {
        m_inboundConnection =
            connect(&m_inboundSource, &MeshMessagingService::inbound, this,
                    [this](const mesh::InboundEnvelope &in) {
                        onInbound(in.envelope.toJson(), in.sender.toBytes());
                    });
    }
    if (!m_discoveryConnection) {
        m_discoveryConnection = connect(
            &m_discoverySource, &mesh::MeshTransport::discoveries, this,
            [this](const mesh::PeerDiscovered &event) { onDiscovery(event.peerId.toBytes()); });
    }
}

// The keys written here must stay in step with readTextEnvelope, which drops an envelope when one
// of the four it needs is absent.
Json MeshMessengerAdapter::textEnvelope(const QString &conversationId, const QString &clientId,
                                        const QString &text, const IsoDateTime &sentAt)
{
    Json e = Json::object();
    e["v"] = 1;
    e["type"] = "text";
    e["convId"] = toStd(conversationId);
    e["clientId"] = toStd(clientId);
    e["text"] = toStd(text);
    e["sentAt"] = toStd(sentAt.toUtc().toIsoString());
    return e;
}

// contactUserId is the other party in both directions, while senderId depends on the direction:
// the contact for "inbound", this user for "outbound".
Json MeshMessengerAdapter::historyRecord(const QString &id, const QString &conversationId,
                                         const QString &contactUserId, const QString &senderId,
                                         const QString &content, const char *direction,
                                         const IsoDateTime &sentAt) const
{
    Json r = Json::object();
    r["id"] = toStd(id);
    r["conversationId"] = toStd(conversationId);
    r["contactUserId"] = toStd(contactUserId);
    r["senderId"] = toStd(senderId);
    r["content"] = toStd(content);
    r["transport"] = "mesh";
    r["direction"] = direction;
    r["sentAt"] = toStd(sentAt.toUtc().toIsoString());
    return r;
}

// The parameters are taken by value because the coroutine still reads them after it resumes, when
// the caller's own objects may be gone.
QCoro::Task<> MeshMessengerAdapter::sendEnvelopeToPeer(QString contactUserId, Json envelope,
                                                       QByteArray deviceKey)
{
    QPointer<MeshMessengerAdapter> self(this);
    const EnvelopeSender send = m_send; // outlives this object while the send runs
    co_await send(envelope, deviceKey);
    // The adapter may have been destroyed during the send, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    const std::optional<QString> selfId = m_selfUserId ? m_selfUserId() : std::nullopt;
    // Without a known own user id there is no sender to record, so the envelope has gone out but
    // leaves no history.
    if (!selfId || selfId->isEmpty() || !m_onHistory)
        co_return;
    const auto sentAt = IsoDateTime::parse(stringAt(envelope, "sentAt").value_or(QString()));
    // The record's id is the envelope's "clientId", which onInbound uses too: a message with
    // clientId "c1" is recorded as "c1" on both sides.
    m_onHistory(historyRecord(stringAt(envelope, "clientId").value_or(QString()),
                              stringAt(envelope, "convId").value_or(QString()), contactUserId,
                              *selfId, stringAt(envelope, "text").value_or(QString()), "outbound",
                              sentAt.value_or(IsoDateTime())));
}

// Resolves in two steps, device key to user key to contact, and gives none when either step fails.
std::optional<QString> MeshMessengerAdapter::contactOf(const QByteArray &deviceKey,
                                                       bool logMisses) const
{
    const std::optional<QByteArray> userKey = m_deviceToUserKey(deviceKey);
    if (!userKey) {
        if (logMisses)
            qCDebug(lcMeshAdapter).noquote() << "[mesh-adapter] inbound from unknown devicePk, dropped";
        return std::nullopt;
    }
    std::optional<QString> contact = m_userKeyToContact(*userKey);
    if (!contact && logMisses)
        qCDebug(lcMeshAdapter).noquote() << "[mesh-adapter] inbound from unknown userPk, dropped";
    return contact;
}

void MeshMessengerAdapter::onInbound(const Json &envelope, const QByteArray &deviceKey)
{
    // The sender is derived from the device key that came with the envelope; the envelope's own
    // content has no say in it.
    const std::optional<QString> contact = contactOf(deviceKey, true);
    if (!contact)
        return;
    const std::optional<TextEnvelope> text = readTextEnvelope(envelope);
    if (!text) {
        qCDebug(lcMeshAdapter).noquote() << "[mesh-adapter] inbound envelope unreadable, dropped";
        return;
    }
    // A contact may only speak in a conversation this device knows them to be part of.
    if (!m_isMember || !m_isMember(text->conversationId, *contact)) {
        qCDebug(lcMeshAdapter).noquote()
            << "[mesh-adapter] inbound for a conversation the sender is not in, dropped";
        return;
    }
    // The history callback runs before the signal, so a directly connected slot runs after the
    // record was handed over.
    if (m_onHistory) {
        m_onHistory(historyRecord(text->clientId, text->conversationId, *contact, *contact,
                                  text->text, "inbound", text->sentAt));
    }
    emit inbound(AdaptedInboundMessage{*contact, text->conversationId, text->text, text->sentAt});
}

void MeshMessengerAdapter::onDiscovery(const QByteArray &deviceKey)
{
    // Unknown devices nearby are no error, so misses are not logged and no signal follows.
    const std::optional<QString> contact = contactOf(deviceKey, false);
    if (contact)
        emit peerDiscovered(AdaptedPeerDiscovered{deviceKey, *contact});
}

} // namespace orvel
