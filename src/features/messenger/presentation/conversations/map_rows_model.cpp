/*
 * Serves maps as list rows: the constructor numbers the role names, and `roleData` turns a role
 * number back into a map key. New rows go through the keyed diff of the base class, which
 * identifies and compares them through the overrides here.
 */
#include "map_rows_model.h"

namespace orvel {

MapRowsModel::MapRowsModel(QList<QByteArray> roles, QObject *parent)
    : KeyedListModel<QVariantMap>(parent)
{
    // "id" cannot name a delegate property: views read the row id as "rowId".
    roles.prepend(QByteArrayLiteral("rowId"));
    // Roles {"title", "color"} become UserRole + 1 for "rowId", + 2 for "title" and + 3 for
    // "color".
    for (int i = 0; i < roles.size(); ++i)
        m_roles.insert(Qt::UserRole + 1 + i, roles[i]);
}

void MapRowsModel::apply(std::vector<QVariantMap> rows)
{
    const int before = rowCount();
    setRecords(std::move(rows));
    // Replacing rows with an equal number of others changes no count, so nothing is emitted.
    if (rowCount() != before)
        emit countChanged();
}

QVariantMap MapRowsModel::row(const QString &id) const
{
    for (const QVariantMap &r : records()) {
        if (recordId(r) == id)
            return r;
    }
    return {};
}

QVariantMap MapRowsModel::at(int index) const
{
    return index >= 0 && index < rowCount() ? records()[size_t(index)] : QVariantMap();
}

QString MapRowsModel::recordId(const QVariantMap &record) const
{
    return record.value(QStringLiteral("id")).toString();
}

QVariant MapRowsModel::roleData(const QVariantMap &record, int role) const
{
    const auto it = m_roles.constFind(role);
    if (it == m_roles.cend())
        return {};
    if (*it == "rowId")
        return record.value(QStringLiteral("id"));
    return record.value(QString::fromLatin1(*it));
}

} // namespace orvel
