#pragma once

#include <QAbstractListModel>
#include <algorithm>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

namespace orvel {

namespace keyed_diff {

// Which of the surviving rows stay where they are when the rest move: `oldRows[i]` is the
// current row of the i-th survivor in the new order. Returns one flag per entry (a longest
// increasing run of old rows), so only the others move.
std::vector<bool> stableRows(const std::vector<int> &oldRows);

// The one log line for a record whose id already appeared earlier in the same list.
void logDuplicate(const char *model, const QString &id);

} // namespace keyed_diff

// A list model over records with a stable id, fed through one keyed diff.
//
// A subclass stores nothing itself: it gives each record's id and each role's value and
// calls `setRecords()` with the whole new list whenever its source changes. The diff turns
// the change into what views and delegates can follow cheaply:
//   - the rows whose ids match at the start and at the end of both lists stay where they are;
//     only the part between them goes through the id diff:
//   - removes first, highest row first (runs of adjacent rows in one signal);
//   - then moves, only of the rows that are out of order (the longest run in order stays);
//   - then inserts, in row order (runs of adjacent new rows in one signal);
//   - then `dataChanged` for each row whose role values differ, naming only those roles.
// So an append, a page added at one end or one changed record costs work in proportion to
// the change, apart from one cheap pass over the ids (and `sameValues()`, when given).
// There is never a model reset, not even for the first fill.
// A record whose id already appears earlier in the same list is dropped with one log line;
// the first keeps its place.
//
// Rows whose text depends on the language or the time call `refreshRoles()` (one
// `dataChanged` over every row for those roles) on a language switch or a clock tick.
//
// Usage:
//   class SessionListModel : public KeyedListModel<SessionRow> {
//       Q_OBJECT
//   public:
//       enum Role { IdRole = Qt::UserRole + 1, TitleRole };   // one comment per role
//       Q_ENUM(Role)
//       QHash<int, QByteArray> roleNames() const override;
//   protected:
//       QString recordId(const SessionRow &r) const override { return r.id; }
//       QVariant roleData(const SessionRow &r, int role) const override;
//   };
template <typename Record> class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<Record> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_records.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return roleData(m_records[size_t(index.row())], role);
    }

    // Applies `next` to the rows (see above).
    void setRecords(std::vector<Record> next);

    // Adds `more` after the last row in one insert, without the diff: for a list shown a
    // page at a time, whose next page would otherwise cost a pass over every row shown. A
    // record whose id is already shown or comes earlier in `more` is dropped with one log
    // line, as in `setRecords()`.
    void appendRecords(std::vector<Record> more);

    // One `dataChanged` over every row for `roles`, when their values depend on something
    // outside the records (the language, the time of day).
    void refreshRoles(const QList<int> &roles)
    {
        if (!m_records.empty())
            emit dataChanged(index(0), index(int(m_records.size()) - 1), roles);
    }

protected:
    // The record's stable id.
    virtual QString recordId(const Record &record) const = 0;
    // The value of `role` for the record (also what the diff compares).
    virtual QVariant roleData(const Record &record, int role) const = 0;
    // True when two records of the same id surely show the same in every role, so that no
    // role of theirs is compared. Records that compare cheaply by value say so here; the
    // default knows nothing and lets the roles decide.
    virtual bool sameValues(const Record &, const Record &) const { return false; }

private:
    std::vector<Record> m_records;
    QSet<QString> m_ids; // the ids of m_records
};

template <typename Record> void KeyedListModel<Record>::setRecords(std::vector<Record> next)
{
    // The rows whose ids match at both ends stay; only the middle goes through the id diff.
    const size_t oldSize = m_records.size();
    size_t head = 0;
    while (head < oldSize && head < next.size() &&
           recordId(m_records[head]) == recordId(next[head]))
        ++head;
    size_t tail = 0;
    while (tail < oldSize - head && tail < next.size() - head &&
           recordId(m_records[oldSize - 1 - tail]) == recordId(next[next.size() - 1 - tail]))
        ++tail;
    // An id of the kept ends that comes again in the middle: the first one has to win, so
    // the whole list goes through the diff (repeated ids are a fault of the source).
    QSet<QString> oldMiddle;
    oldMiddle.reserve(qsizetype(oldSize - head - tail));
    for (size_t row = head; row < oldSize - tail; ++row)
        oldMiddle.insert(recordId(m_records[row]));
    for (size_t i = head; i < next.size() - tail; ++i) {
        const QString id = recordId(next[i]);
        if (m_ids.contains(id) && !oldMiddle.contains(id)) {
            head = 0;
            tail = 0;
            break;
        }
    }

    // The new middle without repeated ids.
    std::vector<Record> middle;
    middle.reserve(next.size() - head - tail);
    QSet<QString> middleIds;
    middleIds.reserve(qsizetype(next.size() - head - tail));
    for (size_t i = head; i < next.size() - tail; ++i) {
        const QString id = recordId(next[i]);
        if (middleIds.contains(id)) {
            keyed_diff::logDuplicate(metaObject()->className(), id);
            continue;
        }
        middleIds.insert(id);
        middle.push_back(std::move(next[i]));
    }
    const int first = int(head);           // the middle's first row, before and after
    int oldEnd = int(oldSize - tail);      // one past the old middle's last row

    // Removes, highest row first, adjacent rows together.
    for (int row = oldEnd - 1; row >= first;) {
        if (middleIds.contains(recordId(m_records[size_t(row)]))) {
            --row;
            continue;
        }
        int top = row;
        while (top > first && !middleIds.contains(recordId(m_records[size_t(top) - 1])))
            --top;
        beginRemoveRows({}, top, row);
        for (int r = top; r <= row; ++r)
            m_ids.remove(recordId(m_records[size_t(r)]));
        m_records.erase(m_records.begin() + top, m_records.begin() + row + 1);
        oldEnd -= row - top + 1;
        endRemoveRows();
        row = top - 1;
    }

    // Moves: the survivors in their new order; those outside the longest run that is already
    // in order go, from the last one up, right above the one that follows them.
    QHash<QString, int> currentRow;
    currentRow.reserve(oldEnd - first);
    for (int row = first; row < oldEnd; ++row)
        currentRow.insert(recordId(m_records[size_t(row)]), row);
    std::vector<QString> order; // survivors' ids in the new order
    std::vector<int> oldRows;
    order.reserve(size_t(oldEnd - first));
    oldRows.reserve(size_t(oldEnd - first));
    for (const Record &r : middle) {
        const QString id = recordId(r);
        if (const auto it = currentRow.constFind(id); it != currentRow.constEnd()) {
            order.push_back(id);
            oldRows.push_back(*it);
        }
    }
    const std::vector<bool> stable = keyed_diff::stableRows(oldRows);
    if (std::find(stable.begin(), stable.end(), false) != stable.end()) {
        const auto rowOf = [this, first, oldEnd](const QString &id) {
            for (int row = first; row < oldEnd; ++row) {
                if (recordId(m_records[size_t(row)]) == id)
                    return row;
            }
            return -1;
        };
        QString anchor; // the survivor that follows in the new order; empty: the middle's end
        for (size_t k = order.size(); k-- > 0;) {
            if (!stable[k]) {
                const int from = rowOf(order[k]);
                const int to = anchor.isEmpty() ? oldEnd : rowOf(anchor);
                if (to != from && to != from + 1) {
                    beginMoveRows({}, from, from, {}, to);
                    Record moved = std::move(m_records[size_t(from)]);
                    m_records.erase(m_records.begin() + from);
                    m_records.insert(m_records.begin() + (to > from ? to - 1 : to),
                                     std::move(moved));
                    endMoveRows();
                }
            }
            anchor = order[k];
        }
    }

    // Inserts in row order, adjacent new rows together. An inserted record is moved into its
    // row and needs no comparison below.
    std::vector<bool> inserted(middle.size(), false);
    for (int i = 0; i < int(middle.size());) {
        if (currentRow.contains(recordId(middle[size_t(i)]))) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < int(middle.size()) &&
               !currentRow.contains(recordId(middle[size_t(last) + 1])))
            ++last;
        beginInsertRows({}, first + i, first + last);
        for (int k = i; k <= last; ++k) {
            m_ids.insert(recordId(middle[size_t(k)]));
            inserted[size_t(k)] = true;
        }
        m_records.insert(m_records.begin() + first + i,
                         std::make_move_iterator(middle.begin() + i),
                         std::make_move_iterator(middle.begin() + last + 1));
        endInsertRows();
        i = last + 1;
    }

    // Changed values: only the rows and roles that differ.
    const QList<int> roles = roleNames().keys();
    const auto update = [&](size_t row, Record &record) {
        if (!sameValues(m_records[row], record)) {
            QList<int> changed;
            for (int role : roles) {
                if (roleData(m_records[row], role) != roleData(record, role))
                    changed << role;
            }
            if (!changed.isEmpty()) {
                std::sort(changed.begin(), changed.end());
                m_records[row] = std::move(record);
                emit dataChanged(index(int(row)), index(int(row)), changed);
                return;
            }
        }
        m_records[row] = std::move(record);
    };
    for (size_t row = 0; row < head; ++row)
        update(row, next[row]);
    for (size_t i = 0; i < middle.size(); ++i)
        if (!inserted[i])
            update(head + i, middle[i]);
    for (size_t k = 0; k < tail; ++k)
        update(m_records.size() - tail + k, next[next.size() - tail + k]);
}

template <typename Record> void KeyedListModel<Record>::appendRecords(std::vector<Record> more)
{
    std::vector<Record> fresh;
    fresh.reserve(more.size());
    QSet<QString> ids;
    ids.reserve(qsizetype(more.size()));
    for (Record &r : more) {
        const QString id = recordId(r);
        if (m_ids.contains(id) || ids.contains(id)) {
            keyed_diff::logDuplicate(metaObject()->className(), id);
            continue;
        }
        ids.insert(id);
        fresh.push_back(std::move(r));
    }
    if (fresh.empty())
        return;
    const int first = int(m_records.size());
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    m_ids.unite(ids);
    m_records.insert(m_records.end(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    endInsertRows();
}

} // namespace orvel
