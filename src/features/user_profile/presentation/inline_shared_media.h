#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/presentation/shared_media_list_model.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "features/user_profile/presentation/recording_tile.h"

#include <QAbstractListModel>
#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The date label of a call entry: "startedAt" in local time as "dd.MM.yy HH:mm", "" when
// absent or unreadable.
QString callDateLabel(const Json &entry);

// The call recordings of the direct conversation, one tile (and player) per row.
class RecordingListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the inline media")
public:
    enum Role { TileRole = Qt::UserRole + 1 };
    Q_ENUM(Role)
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{TileRole, "tile"}}; }
    void append(QList<RecordingTile *> tiles);
    RecordingTile *tile(int row) const { return m_tiles.value(row); }

private:
    QList<RecordingTile *> m_tiles;
};

// The meeting summaries of the direct conversation.
class SummaryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the inline media")
public:
    enum Role {
        // The text, cut to 60 characters and "..." when longer.
        ShortTextRole = Qt::UserRole + 1,
        FullTextRole,
        DateLabelRole,
    };
    Q_ENUM(Role)
    struct Row
    {
        QString text;
        QString dateLabel;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void append(const QList<Row> &rows);

private:
    QList<Row> m_rows;
};

// What the signed-in user and the other person exchanged in their direct conversation: the
// first page of media, files and links, and the recordings and summaries of their calls
// found in the recent call history. Loads once.
class InlineSharedMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profile")
    Q_PROPERTY(orvel::SharedMediaListModel *media READ media CONSTANT)
    Q_PROPERTY(orvel::SharedMediaListModel *files READ files CONSTANT)
    Q_PROPERTY(orvel::SharedMediaListModel *links READ links CONSTANT)
    Q_PROPERTY(orvel::RecordingListModel *recordings READ recordings CONSTANT)
    Q_PROPERTY(orvel::SummaryListModel *summaries READ summaries CONSTANT)
    Q_PROPERTY(bool mediaLoading READ mediaLoading NOTIFY changed)
    Q_PROPERTY(bool callsLoading READ callsLoading NOTIFY changed)
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY changed)
    Q_PROPERTY(int pagesHeight READ pagesHeight NOTIFY changed)

public:
    struct Deps
    {
        QString conversationId;
        std::function<QCoro::Task<Json>(QString path, QueryParams query)> get;
        AudioMessagePlayerFactory makePlayer;
        // Fetches a document and hands it to the system (as shared media's files tab does).
        DocumentOpen openDocument{};
    };

    explicit InlineSharedMedia(Deps deps, QObject *parent = nullptr);

    SharedMediaListModel *media() const { return m_media; }
    SharedMediaListModel *files() const { return m_files; }
    SharedMediaListModel *links() const { return m_links; }
    RecordingListModel *recordings() const { return m_recordings; }
    SummaryListModel *summaries() const { return m_summaries; }
    bool mediaLoading() const { return m_mediaLoading; }
    bool callsLoading() const { return m_callsLoading; }
    QStringList tabLabels() const;
    // 260 while any list has items or the media still load, else 80.
    int pagesHeight() const;

    // Starts the one load (called once by the profile).
    void start();
    // A row of the files tab: fetched and opened like a shared-media document.
    Q_INVOKABLE void openDocument(int row);

signals:
    void changed();
    // Everything has been answered (tests wait for it).
    void loaded();

private:
    QCoro::Task<> load();

    Deps m_deps;
    SharedMediaListModel *m_media;
    SharedMediaListModel *m_files;
    SharedMediaListModel *m_links;
    RecordingListModel *m_recordings;
    SummaryListModel *m_summaries;
    bool m_mediaLoading = true;
    bool m_callsLoading = true;
    bool m_started = false;
};

} // namespace orvel
