#pragma once

#include <QAbstractListModel>
#include <algorithm>
#include <QHash>
#include <QList>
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
//   - removes first, highest row first (runs of adjacent rows in one signal);
//   - then moves, only of the rows that are out of order (the longest run in order stays);
//   - then inserts, in row order (runs of adjacent new rows in one signal);
//   - then `dataChanged` for each row whose role values differ, naming only those roles.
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

private:
    std::vector<Record> m_records;
};

template <typename Record> void KeyedListModel<Record>::setRecords(std::vector<Record> given)
{
    // The new list without repeated ids.
    std::vector<Record> next;
    next.reserve(given.size());
    QHash<QString, int> nextRow;
    nextRow.reserve(qsizetype(given.size()));
    for (Record &r : given) {
        const QString id = recordId(r);
        if (nextRow.contains(id)) {
            keyed_diff::logDuplicate(metaObject()->className(), id);
            continue;
        }
        nextRow.insert(id, int(next.size()));
        next.push_back(std::move(r));
    }

    // Removes, highest row first, adjacent rows together.
    for (int row = int(m_records.size()) - 1; row >= 0;) {
        if (nextRow.contains(recordId(m_records[size_t(row)]))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextRow.contains(recordId(m_records[size_t(first) - 1])))
            --first;
        beginRemoveRows({}, first, row);
        m_records.erase(m_records.begin() + first, m_records.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Moves: the survivors in their new order; those outside the longest run that is already
    // in order go, from the last one up, right above the one that follows them.
    QHash<QString, int> currentRow;
    currentRow.reserve(qsizetype(m_records.size()));
    for (size_t i = 0; i < m_records.size(); ++i)
        currentRow.insert(recordId(m_records[i]), int(i));
    std::vector<QString> order; // survivors' ids in the new order
    std::vector<int> oldRows;
    order.reserve(m_records.size());
    oldRows.reserve(m_records.size());
    for (const Record &r : next) {
        const QString id = recordId(r);
        if (const auto it = currentRow.constFind(id); it != currentRow.constEnd()) {
            order.push_back(id);
            oldRows.push_back(*it);
        }
    }
    const std::vector<bool> stable = keyed_diff::stableRows(oldRows);
    if (std::find(stable.begin(), stable.end(), false) != stable.end()) {
        const auto rowOf = [this](const QString &id) {
            for (size_t i = 0; i < m_records.size(); ++i) {
                if (recordId(m_records[i]) == id)
                    return int(i);
            }
            return -1;
        };
        QString anchor; // the survivor that follows in the new order; empty: the end
        for (size_t k = order.size(); k-- > 0;) {
            if (!stable[k]) {
                const int from = rowOf(order[k]);
                const int to = anchor.isEmpty() ? int(m_records.size()) : rowOf(anchor);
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

    // Inserts in row order, adjacent new rows together.
    for (int row = 0; row < int(next.size());) {
        if (currentRow.contains(recordId(next[size_t(row)]))) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < int(next.size()) &&
               !currentRow.contains(recordId(next[size_t(last) + 1])))
            ++last;
        beginInsertRows({}, row, last);
        m_records.insert(m_records.begin() + row, next.begin() + row, next.begin() + last + 1);
        endInsertRows();
        row = last + 1;
    }

    // Changed values: only the rows and roles that differ.
    const QList<int> roles = roleNames().keys();
    for (size_t row = 0; row < next.size(); ++row) {
        QList<int> changed;
        for (int role : roles) {
            if (roleData(m_records[row], role) != roleData(next[row], role))
                changed << role;
        }
        m_records[row] = std::move(next[row]);
        if (!changed.isEmpty()) {
            std::sort(changed.begin(), changed.end());
            emit dataChanged(index(int(row)), index(int(row)), changed);
        }
    }
}

} // namespace orvel
