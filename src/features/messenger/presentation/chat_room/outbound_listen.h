#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class MediaRoom;
class RoomClient;

// Listening live to a call the service's calling bot places for the user: joins the call room
// as a silent listener (every track subscribed, nothing published) until closed.
class OutboundListenSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room for an outbound-listen push")
    Q_PROPERTY(QString businessName READ businessName CONSTANT)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool listening READ listening NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    struct Payload
    {
        QString businessName;
        QString token;
        QString wsUrl;
        // None unless "token" and "wsUrl" are both non-empty texts.
        static std::optional<Payload> from(const Json &payload);
    };

    // `mediaBase`: the client's media server; the push's address must be on its host.
    OutboundListenSession(RoomClient &rooms, Payload payload, QString mediaBase,
                          QObject *parent = nullptr);
    ~OutboundListenSession() override;

    QString businessName() const { return m_payload.businessName; }
    bool connecting() const { return m_connecting; }
    bool listening() const { return !m_connecting && !m_error; }
    QString errorText() const { return m_error.value_or(QString()); }

    // Only the media server's own host is joined: wss, or ws when the media server is plain
    // http (development). A push cannot send the user's ears elsewhere.
    static bool allowedAddress(const QString &wsUrl, const QString &mediaBase);

    // Joins the call room; once.
    Q_INVOKABLE void start();
    // The sheet closed: leaves the room (now, or as soon as it connected).
    Q_INVOKABLE void close();
    bool isClosed() const { return m_closed; }

signals:
    void changed();

private:
    QCoro::Task<> join();

    RoomClient &m_rooms;
    Payload m_payload;
    QString m_mediaBase;
    std::shared_ptr<MediaRoom> m_room;
    bool m_started = false;
    bool m_closed = false;
    bool m_connecting = true;
    std::optional<QString> m_error;
};

} // namespace orvel
