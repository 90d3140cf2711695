#pragma once

#include "core/models/keyed_list_model.h"
#include "features/voice/presentation/views/call_view_rules.h"

#include <QtQml/qqmlregistration.h>

namespace orvel {

// The grid's and the strip's tiles, rebuilt from the room on every change.
class VideoTileModel : public KeyedListModel<callview::VideoTileData>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the call screen")
public:
    enum Role {
        NameRole = Qt::UserRole + 1, // the label's text
        IdentityRole,                // the participant, "" for the user's tile without a room
        TrackSidRole,                // the video shown ("local" for the user's camera), "" for none
        HasTrackRole,                // a video is shown instead of the avatar
        MicOnRole,                   // the microphone is open
        IsLocalRole,                 // the user's own camera
        IsAiRole,                    // the assistant
        IsRecorderRole,              // the room recorder
        IsSpeakingRole,              // among the speaking identities
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    void setTiles(const QList<callview::VideoTileData> &tiles);

protected:
    QString recordId(const callview::VideoTileData &t) const override;
    QVariant roleData(const callview::VideoTileData &t, int role) const override;
    bool sameValues(const callview::VideoTileData &a, const callview::VideoTileData &b) const override
    {
        return a == b;
    }
};

} // namespace orvel
