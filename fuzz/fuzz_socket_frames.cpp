// Feeds arbitrary text to the Socket.IO frame and packet decoders. Besides crashes and
// sanitizer reports it stops on a broken property: a packet that decodes must write back to
// text that decodes to the same packet, and what it carries must copy and print without
// running out of stack.
#include "core/socketio/socket_io_codec.h"

#include <QLoggingCategory>
#include <cstdint>
#include <cstring>

using namespace orvel;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void packet(const QString &text)
{
    const auto p = socketio::decodePacket(text);
    if (!p)
        return;
    check(socketio::decodePacket(socketio::encodePacket(*p)) == p);
    if (p->data) {
        const Json copy = *p->data; // handlers copy their payloads
        (void)dumpJson(copy);
    }
}

void frame(const QString &text)
{
    const auto f = socketio::decodeFrame(text);
    if (!f)
        return;
    check(!text.isEmpty() && text.mid(1) == f->body);
    if (f->type == socketio::EngineType::Message)
        packet(f->body);
    else if (f->type == socketio::EngineType::Open)
        (void)socketio::parseBoundedJson(f->body);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    frame(text);
    packet(text);
    // The same bytes as UTF-16, lone surrogates included (copied: data need not be aligned).
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    memcpy(utf16.data(), data, size_t(utf16.size()) * sizeof(QChar));
    frame(utf16);
    return 0;
}
