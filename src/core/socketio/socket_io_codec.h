#pragma once

#include "core/utils/json_bounded.h"

#include <QString>
#include <optional>

// The text framing of Engine.IO 4 and Socket.IO 5, apart from any connection so it can be
// tested and fuzzed on its own.
namespace orvel::socketio {

// Engine.IO packet types: the first character of every text frame.
enum class EngineType {
    Open = 0,
    Close = 1,
    Ping = 2,
    Pong = 3,
    Message = 4,
    Upgrade = 5,
    Noop = 6
};

// Socket.IO packet types, inside an Engine.IO message.
enum PacketType {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

struct Frame
{
    EngineType type = EngineType::Noop;
    QString body; // the text after the type character
};

struct Packet
{
    int type = -1;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> ackId;
    std::optional<Json> data;
    int attachments = 0; // binary packets only

    bool operator==(const Packet &) const = default;
};

// Deeper JSON is refused: copying or printing it recurses once per level, and no event of
// the service comes near this. The same limit as every HTTP answer.
inline constexpr int kMaxJsonDepth = orvel::kMaxJsonDepth;

// One Engine.IO text frame; nullopt when empty or of an unknown type.
std::optional<Frame> decodeFrame(const QString &frame);

// One Socket.IO packet (the text after the Engine.IO "4"); nullopt when malformed or when its
// payload does not suit its type (CONNECT: object, DISCONNECT: none, CONNECT_ERROR: object or
// text, EVENT: array starting with a name or number, ACK: array), as the npm parser rules.
std::optional<Packet> decodePacket(const QString &text);

// The text of a packet (without the Engine.IO "4").
QString encodePacket(const Packet &packet);

// JSON text parsed only when it nests at most kMaxJsonDepth levels.
std::optional<Json> parseBoundedJson(const QString &text);

} // namespace orvel::socketio
