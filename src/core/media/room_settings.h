#pragma once

#include "core/media/media_room.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// The shared key of an encrypted room as bytes: each UTF-16 code unit of the key text kept to
// its low 8 bits. Peers derive the same bytes this way, so it must not change.
QByteArray roomKeyBytes(const QString &key);

// The media server's address: the media base URL with its first "https://" turned into
// "wss://", followed by "/livekit/".
QString mediaUrl(const QString &mediaBaseUrl);

// Relay-only ICE when the media host is not the primary one among at least two candidates.
bool relayOnlyRule(const QStringList &candidates, const QString &mediaBaseUrl);

// The options every call room is created with; encrypted when a key is known.
RoomOptions callRoomOptions(const std::optional<QString> &e2eeKey);

// The call screen subscribes itself; the background connect takes the defaults.
ConnectOptions callScreenConnectOptions(bool relayOnly);

} // namespace orvel
