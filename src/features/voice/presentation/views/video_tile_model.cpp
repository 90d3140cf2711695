/*
 * Turns tile data into the roles QML reads and gives each tile its key in the list.
 */
#include "features/voice/presentation/views/video_tile_model.h"

namespace orvel {

QHash<int, QByteArray> VideoTileModel::roleNames() const
{
    return {{NameRole, "name"},           {IdentityRole, "identity"}, {TrackSidRole, "trackSid"},
            {HasTrackRole, "hasTrack"},   {MicOnRole, "micOn"},       {IsLocalRole, "isLocal"},
            {IsAiRole, "isAI"},           {IsRecorderRole, "isRecorder"},
            {IsSpeakingRole, "isSpeaking"}};
}

void VideoTileModel::setTiles(const QList<callview::VideoTileData> &tiles)
{
    setRecords(std::vector<callview::VideoTileData>(tiles.begin(), tiles.end()));
}

// Identity "42" becomes "local:42" for the user's tile and "remote:42" for another's. The prefix
// also keeps the key from being empty when the identity is.
QString VideoTileModel::recordId(const callview::VideoTileData &t) const
{
    // The user's identity can also be a remote one in a fake or a loop: keep them apart.
    return (t.isLocal ? QStringLiteral("local:") : QStringLiteral("remote:")) + t.identity;
}

// A new role needs a case here and a name in roleNames(): without the case it reads as an invalid
// QVariant, without the name QML can't ask for it.
QVariant VideoTileModel::roleData(const callview::VideoTileData &t, int role) const
{
    switch (role) {
    case NameRole:
        return t.name;
    case IdentityRole:
        return t.identity;
    case TrackSidRole:
        return t.trackSid;
    case HasTrackRole:
        return t.hasTrack;
    case MicOnRole:
        return t.micOn;
    case IsLocalRole:
        return t.isLocal;
    case IsAiRole:
        return t.isAI;
    case IsRecorderRole:
        return t.isRecorder;
    case IsSpeakingRole:
        return t.isSpeaking;
    }
    return {};
}

} // namespace orvel
