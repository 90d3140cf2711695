/*
 * Turns Engine.IO text frames and Socket.IO packets into typed values and packets back into text,
 * keeping no state between calls. decodeFrame() takes off the type character, and the body of a
 * Message frame is then what decodePacket() reads, field by field from left to right. The payload
 * is checked against the packet type last, and malformed framing gives nullopt.
 */
#include "socket_io_codec.h"

namespace orvel::socketio {

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool payloadSuits(int type, const std::optional<Json> &data)
{
    switch (type) {
    case Connect:
        return data && data->is_object();
    case Disconnect:
        return !data;
    case ConnectError:
        return data && (data->is_object() || data->is_string());
    case Event:
    case BinaryEvent:
        // The empty() test stands before the index, so [] is refused without reading a first
        // element that is not there.
        return data && data->is_array() && !data->empty() &&
               ((*data)[0].is_string() || (*data)[0].is_number());
    case Ack:
    case BinaryAck:
        return data && data->is_array();
    default:
        return false;
    }
}

} // namespace

std::optional<Json> parseBoundedJson(const QString &text)
{
    return orvel::parseBoundedJson(text.toUtf8(), kMaxJsonDepth);
}

std::optional<Frame> decodeFrame(const QString &frame)
{
    if (frame.isEmpty())
        return std::nullopt;
    const QChar type = frame.at(0);
    if (type.unicode() < u'0' || type.unicode() > u'6')
        return std::nullopt;
    return Frame{EngineType(type.unicode() - u'0'), frame.mid(1)};
}

std::optional<Packet> decodePacket(const QString &text)
{
    if (text.isEmpty() || !isAsciiDigit(text.at(0)))
        return std::nullopt;
    Packet p;
    p.type = text.at(0).unicode() - u'0';
    if (p.type > BinaryAck)
        return std::nullopt;
    qsizetype i = 1;
    if (p.type == BinaryEvent || p.type == BinaryAck) {
        const qsizetype dash = text.indexOf(u'-', i);
        // In 51-["a"] the dash is at 2 and the count is 1. A missing dash (-1) and an empty count
        // (5-, dash at 1) both fail this one test.
        if (dash <= i)
            return std::nullopt;
        for (qsizetype k = i; k < dash; ++k)
            if (!isAsciiDigit(text.at(k)))
                return std::nullopt;
        bool ok = false;
        p.attachments = text.mid(i, dash - i).toInt(&ok);
        if (!ok)
            return std::nullopt;
        i = dash + 1;
    }
    if (i < text.size() && text.at(i) == u'/') {
        const qsizetype comma = text.indexOf(u',', i);
        p.nsp = comma < 0 ? text.mid(i) : text.mid(i, comma - i);
        i = comma < 0 ? text.size() : comma + 1;
    }
    qsizetype digits = i;
    while (digits < text.size() && isAsciiDigit(text.at(digits)))
        ++digits;
    // 212["a"] gives ack id 12 and data from index 3. Digits here are read as the id, so 25 is id
    // 5 without data, which payloadSuits() refuses for an event.
    if (digits > i) {
        bool ok = false;
        p.ackId = text.mid(i, digits - i).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        i = digits;
    }
    if (i < text.size()) {
        auto data = parseBoundedJson(text.mid(i));
        if (!data)
            return std::nullopt;
        p.data = std::move(*data);
    }
    if (!payloadSuits(p.type, p.data))
        return std::nullopt;
    return p;
}

QString encodePacket(const Packet &packet)
{
    QString text = QString::number(packet.type);
    if (packet.type == BinaryEvent || packet.type == BinaryAck)
        text += QString::number(packet.attachments) + u'-';
    // The default namespace is left out; decodePacket() fills it in again from the default in
    // Packet.
    if (packet.nsp != u"/")
        text += packet.nsp + u',';
    if (packet.ackId)
        text += QString::number(*packet.ackId);
    if (packet.data)
        text += dumpJson(*packet.data);
    return text;
}

} // namespace orvel::socketio
