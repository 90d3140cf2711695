#pragma once

#include "core/utils/json.h"
#include "features/voice/presentation/controllers/room_data_packet_ids.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class MediaRoom;
struct RoomEvent;

// The data packets of the room a call screen shows: stamping and sending, and the checks and
// dispatch of every packet received. One per screen; its ids outlive line switches.
class RoomPacketRouter : public QObject
{
    Q_OBJECT
public:
    // Who receives what. Each handler may throw on a field of the wrong type; the packet then
    // counts as malformed.
    struct Handlers
    {
        // A room chat packet from the service, with the duplicate filter for its own check.
        std::function<void(const Json &packet, std::function<bool(const QString &)> isDuplicate)>
            chatMessage;
        std::function<void(const Json &packet)> consentRequest;
        std::function<void(const QString &sender, const Json &packet)> consentResponse;
        std::function<void(const Json &packet)> approved;
        std::function<void(const Json &packet)> denied;
        std::function<void(const Json &packet)> deniedLate;
        std::function<void(const Json &packet)> ended;
        std::function<void(const Json &packet)> transcriptionStatus;
    };

    explicit RoomPacketRouter(QObject *parent = nullptr);
    RoomPacketRouter(RoomDataPacketIds ids, QObject *parent = nullptr);

    // The room whose packets are sent and received; none between calls.
    void setRoom(std::shared_ptr<MediaRoom> room);
    std::shared_ptr<MediaRoom> room() const { return m_room; }
    // Keeps the chat handler when the set given has none (the chat is plugged in apart).
    void setHandlers(Handlers handlers)
    {
        if (!handlers.chatMessage)
            handlers.chatMessage = std::move(m_handlers.chatMessage);
        m_handlers = std::move(handlers);
    }
    void setChatHandler(decltype(Handlers::chatMessage) handler)
    {
        m_handlers.chatMessage = std::move(handler);
    }
    // The screen is shown and not hanging up.
    void setAlive(std::function<bool()> alive) { m_alive = std::move(alive); }
    // The current recording is a transcription: recording packets stay in the legacy form.
    void setForTranscription(std::function<bool()> f) { m_forTranscription = std::move(f); }
    // This client started the current recording.
    void setLocalIsInitiator(std::function<bool()> f) { m_localIsInitiator = std::move(f); }

    void broadcastData(Json packet);
    void sendDataTo(const QStringList &identities, Json packet);
    void broadcastRecordingData(Json packet);
    void sendRecordingDataTo(const QStringList &identities, Json packet);

    // One received data event of the room.
    void handleDataReceived(const RoomEvent &event);

    RoomDataPacketIds &ids() { return m_ids; }

private:
    void upgradeRecordingType(Json &packet) const;
    void publish(const QByteArray &bytes, const QStringList &destinations, const QString &tag);
    bool senderAllowed(const QString &type, const QString &sender, const Json &packet) const;

    RoomDataPacketIds m_ids;
    std::shared_ptr<MediaRoom> m_room;
    Handlers m_handlers;
    std::function<bool()> m_alive;
    std::function<bool()> m_forTranscription;
    std::function<bool()> m_localIsInitiator;
};

} // namespace orvel
