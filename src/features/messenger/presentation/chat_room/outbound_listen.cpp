/*
 * Turns a push's JSON into checked join details, joins the call room with them and leaves it
 * again, with the connecting and leaving run detached from the caller. start() launches join(),
 * which checks the address before it creates a room, then connects and reports the outcome through
 * changed(). close() may come at any moment: with a room held it leaves that room, and during
 * connecting it just sets m_closed, which join() reads after its wait. m_room is filled after a
 * successful connect, so a room that is still connecting belongs to the coroutine.
 */
#include "outbound_listen.h"

#include "core/media/media_room.h"
#include "core/utils/run_detached.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcListen, "orvel.chatroom.listen")

QString listenTextAt(const Json &payload, const char *key)
{
    // A missing key and a value of another type both read as empty text, so one emptiness check
    // covers both.
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// Leaves a room; a failure to leave changes nothing for the user.
QCoro::Task<> leave(std::shared_ptr<MediaRoom> room)
{
    // The room is held by value, so it lives until the disconnect ends even when the session is
    // already gone.
    try {
        co_await room->disconnectRoom();
    } catch (const std::exception &) {
    }
}

} // namespace

std::optional<OutboundListenSession::Payload> OutboundListenSession::Payload::from(const Json &payload)
{
    if (!payload.is_object())
        return std::nullopt;
    Payload p{listenTextAt(payload, "businessName"), listenTextAt(payload, "token"), listenTextAt(payload, "wsUrl")};
    if (p.token.isEmpty() || p.wsUrl.isEmpty())
        return std::nullopt;
    return p;
}

OutboundListenSession::OutboundListenSession(RoomClient &rooms, Payload payload,
                                             QString mediaBase, QObject *parent)
    : QObject(parent), m_rooms(rooms), m_payload(std::move(payload)), m_mediaBase(std::move(mediaBase))
{
}

bool OutboundListenSession::allowedAddress(const QString &wsUrl, const QString &mediaBase)
{
    const QUrl target(wsUrl);
    const QUrl base(mediaBase);
    // An empty base host is refused here because two empty hosts would compare as equal below.
    if (!target.isValid() || !base.isValid() || base.host().isEmpty() || !target.userInfo().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    const bool plain = base.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
    const bool schemeOk = scheme == u"wss" || (plain && scheme == u"ws");
    return schemeOk && target.host().compare(base.host(), Qt::CaseInsensitive) == 0;
}

OutboundListenSession::~OutboundListenSession()
{
    close();
}

void OutboundListenSession::start()
{
    // A second call does nothing, and neither does a first call that comes after close().
    if (std::exchange(m_started, true) || m_closed)
        return;
    runDetached(join(), QStringLiteral("[ListenSheet] connect"));
}

QCoro::Task<> OutboundListenSession::join()
{
    QPointer<OutboundListenSession> self(this);
    if (!allowedAddress(m_payload.wsUrl, m_mediaBase)) {
        qCWarning(lcListen).noquote() << "[ListenSheet] connect error: the address is not the media server's";
        m_error = QStringLiteral("the call is not on this service's media server");
        m_connecting = false;
        emit changed();
        co_return;
    }
    std::shared_ptr<MediaRoom> room = m_rooms.createRoom(RoomOptions{});
    try {
        // Default options: every published track is subscribed and played; nothing is sent.
        co_await room->connectRoom(m_payload.wsUrl, m_payload.token, ConnectOptions());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCDebug(lcListen).noquote() << "[ListenSheet] connect error: " + text;
        // A failure that arrives after the sheet closed is logged but not shown.
        if (self && !self->m_closed) {
            self->m_error = text;
            self->m_connecting = false;
            emit self->changed();
        }
        co_return;
    }
    if (!self || self->m_closed) {
        // The sheet closed while the room was connecting.
        runDetached(leave(room), QStringLiteral("[ListenSheet] disconnect"));
        co_return;
    }
    self->m_room = room;
    self->m_connecting = false;
    emit self->changed();
}

void OutboundListenSession::close()
{
    // The destructor calls this again after an explicit close; the flag and the emptied m_room
    // keep the room from being left twice.
    if (std::exchange(m_closed, true))
        return;
    if (std::shared_ptr<MediaRoom> room = std::exchange(m_room, nullptr))
        runDetached(leave(room), QStringLiteral("[ListenSheet] disconnect"));
}

} // namespace orvel
