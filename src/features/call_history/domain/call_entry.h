#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace orvel {

// One row of the call history: a call held through the service or a peer-to-peer call.
struct CallEntry
{
    QString id;
    QString title; // never empty
    std::optional<QString> avatarUrl;
    std::optional<QString> userId;
    QDateTime startedAt;
    std::optional<qint64> durationSec;
    bool isMissed = false;
    bool withAi = false;
    std::optional<QString> conversationId;
    bool hasSummary = false;
    bool hasRecording = false;
    std::optional<QString> aiTwinSummary;
    std::optional<QList<Json>> aiTwinTranscript; // objects with "role" and "text"
    bool isMesh = false;

    bool hasAiTwinSummary() const
    {
        return aiTwinSummary && !aiTwinSummary->trimmed().isEmpty();
    }
    bool operator==(const CallEntry &) const = default;

    // The name the client already has for a user (its direct conversation's), or empty.
    using KnownName = std::function<QString(const QString &userId)>;

    // One entry of GET "/voice/call-history". A key of the wrong kind throws JsonFormatError;
    // a missing or unreadable start time becomes `now`. A participant the service names only
    // by its id, or not at all, takes the name `knownName` gives for it.
    static CallEntry fromJson(const Json &json, const QDateTime &now,
                              const KnownName &knownName = {});
};

// One local record of a peer-to-peer call, as the mesh history stores it.
struct MeshCallRecord
{
    quint64 callId = 0;
    QString peerDevicePkBase64;
    std::optional<QString> peerUserId;
    std::optional<QString> peerName;
    bool isOutgoing = false;
    QDateTime startedAt;
    std::optional<QDateTime> activatedAt;
    qint64 durationSec = 0;
    QString endReason;

    // Times as ISO-8601 text or milliseconds since the epoch; nullopt for a malformed record.
    static std::optional<MeshCallRecord> fromJson(const Json &json);
};

// A neutral row made from a mesh record.
struct HistoryDisplayRow
{
    QString id;
    QString title;
    std::optional<QString> peerUserId;
    QDateTime startedAt;
    qint64 durationSec = 0;
    bool isOutgoing = false;
    bool isMissed = false;
    std::optional<QString> conversationId;
};

HistoryDisplayRow displayRowFromMesh(const MeshCallRecord &record);

// What a mesh entry learns about its peer from the rest of the client.
struct MeshPeerLookup
{
    // The user id of a device key (Base64); none when unknown or on any failure.
    std::function<std::optional<QString>(const QString &devicePkBase64)> userOfDevice;
    struct Direct
    {
        QString conversationId;
        QString otherUserName;
        std::optional<QString> otherUserAvatar;
    };
    // The first direct conversation with that user.
    std::function<std::optional<Direct>(const QString &userId)> directWith;

    // The other user's name in that conversation, or empty.
    QString nameOf(const QString &userId) const;
};

CallEntry callEntryFromMesh(const MeshCallRecord &record, const MeshPeerLookup &lookup);

// Server entries followed by the mesh ones, newest first; equal start times keep that order.
QList<CallEntry> mergeEntries(const QList<CallEntry> &server, const QList<MeshCallRecord> &mesh,
                              const MeshPeerLookup &lookup);

} // namespace orvel
