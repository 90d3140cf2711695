#pragma once

#include "features/shared_media/domain/shared_media_item.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Shared items of one kind, in the service's order. Items are only appended (pages arrive in
// order), so rows never move.
class SharedMediaListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its view-model")
public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        // The grid's picture and the full-screen one; "" when none or not a web address.
        GridImageRole,
        FullImageRole,
        // Whether a tap opens anything: the item has a file address.
        OpensRole,
        IsVideoRole,
        // Files: the title (the name, else the default text) and the extension badge.
        FileTitleRole,
        BadgeRole,
        // Links: the first web address of the text, else the whole text.
        LinkTitleRole,
        // The file name or "", for the full-screen title.
        FileNameRole,
        // Files: the size and the day sent, the present ones joined by " · ".
        FileSubtitleRole,
        // The day sent ("dd.MM.yy") or "".
        DayRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const QList<SharedMediaItem> &items);
    const QList<SharedMediaItem> &items() const { return m_items; }

private:
    QList<SharedMediaItem> m_items;
};

} // namespace orvel
