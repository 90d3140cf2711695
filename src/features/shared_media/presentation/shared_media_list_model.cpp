/*
 * Presents the shared items to QML as a flat list, deriving each role's text on request from the
 * stored item. Addresses for pictures pass the web address check and file names lose their bidi
 * controls before a view gets them. append() is the only way rows are added, and it announces them
 * to attached views.
 */
#include "features/shared_media/presentation/shared_media_list_model.h"

#include "core/utils/file_names.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

int SharedMediaListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent, meaning one of the rows, has none.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SharedMediaListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an invalid, out-of-range or nested index before the row is used to reach into
    // m_items.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SharedMediaItem &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case GridImageRole:
        // The check follows the choice of picture: if the chosen address is not a web one, the
        // role is "" and no further candidate is tried.
        return isWebAddress(item.gridImage()) ? item.gridImage() : QString();
    case FullImageRole:
        return isWebAddress(item.fullImage()) ? item.fullImage() : QString();
    case OpensRole:
        return item.fileUrl.has_value();
    case IsVideoRole:
        return item.isVideo();
    case FileTitleRole:
        // Bidi control characters could make a name display in a misleading order, for instance
        // hiding its real extension.
        return item.fileName ? withoutBidiControls(*item.fileName)
                             : Localization::instance().current().messengerDefaultFile();
    case BadgeRole:
        return extensionBadge(item.fileName);
    case LinkTitleRole:
        // Without content both fallbacks give "", so the title is empty.
        return findWebAddress(item.content.value_or(QString()))
            .value_or(item.content.value_or(QString()));
    case FileNameRole:
        return withoutBidiControls(item.fileName.value_or(QString()));
    case FileSubtitleRole: {
        QStringList parts;
        // Absent parts are skipped, so no stray separator appears; an item with only a size shows
        // the size alone.
        if (item.fileSize)
            parts << formatFileSize(*item.fileSize);
        if (item.sentAt)
            parts << sentDayLabel(item.sentAt);
        return parts.join(QStringLiteral(" · "));
    }
    case DayRole:
        return sentDayLabel(item.sentAt);
    default:
        return {};
    }
}

QHash<int, QByteArray> SharedMediaListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},       {GridImageRole, "gridImage"},
            {FullImageRole, "fullImage"}, {OpensRole, "opens"},
            {IsVideoRole, "isVideo"},     {FileTitleRole, "fileTitle"},
            {BadgeRole, "badge"},         {LinkTitleRole, "linkTitle"},
            {FileNameRole, "fileName"},   {FileSubtitleRole, "fileSubtitle"},
            {DayRole, "dayLabel"}};
}

void SharedMediaListModel::append(const QList<SharedMediaItem> &items)
{
    if (items.isEmpty())
        return;
    // The last row is inclusive: adding 5 items to 20 announces rows 20 to 24. An empty list would
    // put the last row before the first, hence the early return.
    beginInsertRows({}, int(m_items.size()), int(m_items.size() + items.size() - 1));
    m_items.append(items);
    endInsertRows();
}

} // namespace orvel
