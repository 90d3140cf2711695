/*
 * Keeps the voice transcript and reports each change to the attached views by its exact row. Every
 * edit of the list happens in append(), replace() or removeKey(). find() gives the row that
 * replace() expects; look it up just before use, because removing a key or appending to a full
 * list shifts rows.
 */
#include "features/assistant/presentation/transcript_model.h"

namespace orvel {

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a line, and lines have no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const TranscriptMessage &l = m_lines.at(index.row());
    switch (role) {
    case RoleRole:
        return l.role;
    case TextRole:
        return l.text;
    case ItemIdRole:
        return l.itemId;
    case OriginalLangRole:
        return l.originalLang.value_or(QString());
    case PairedItemIdRole:
        return l.pairedItemId.value_or(QString());
    case InTranslatorRole:
        return l.inTranslator;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {{RoleRole, "role"},
            {TextRole, "text"},
            {ItemIdRole, "itemId"},
            {OriginalLangRole, "originalLang"},
            {PairedItemIdRole, "pairedItemId"},
            {InTranslatorRole, "inTranslator"}};
}

int TranscriptModel::find(const QString &role, const QString &key) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines.at(i).itemId == key && m_lines.at(i).role == role)
            return i;
    return -1;
}

bool TranscriptModel::hasKey(const QString &key) const
{
    for (const auto &l : m_lines)
        if (l.itemId == key)
            return true;
    return false;
}

void TranscriptModel::append(const TranscriptMessage &line)
{
    // At 1000 lines the oldest one goes first. Its removal is finished before the insertion
    // begins, since Qt does not allow the two to overlap.
    if (m_lines.size() >= kMaxLines) {
        beginRemoveRows({}, 0, 0);
        m_lines.removeFirst();
        endRemoveRows();
    }
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size()));
    m_lines.append(line);
    endInsertRows();
}

void TranscriptModel::replace(int row, const TranscriptMessage &line)
{
    // An equal line causes no signal, so views do not redraw for nothing.
    if (row < 0 || row >= m_lines.size() || m_lines.at(row) == line)
        return;
    // This must be a copy: the next line overwrites the element it came from.
    const TranscriptMessage old = m_lines.at(row);
    m_lines[row] = line;
    // If the list stays empty, Qt takes it to mean that any role may have changed.
    QList<int> roles;
    if (old.text != line.text)
        roles << TextRole;
    if (old.originalLang != line.originalLang)
        roles << OriginalLangRole;
    if (old.pairedItemId != line.pairedItemId)
        roles << PairedItemIdRole;
    emit dataChanged(index(row), index(row), roles);
}

int TranscriptModel::removeKey(const QString &key)
{
    int removed = 0;
    // Runs from the end, so a removal does not shift the rows still to be visited.
    for (int i = int(m_lines.size()) - 1; i >= 0; --i) {
        if (m_lines.at(i).itemId != key)
            continue;
        beginRemoveRows({}, i, i);
        m_lines.removeAt(i);
        endRemoveRows();
        ++removed;
    }
    return removed;
}

} // namespace orvel
