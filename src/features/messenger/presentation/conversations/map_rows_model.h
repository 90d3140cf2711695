#pragma once

#include "core/models/keyed_list_model.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Rows of a small screen list as maps keyed by "id", fed through the shared keyed diff. The
// role names are the map keys the view reads, fixed when the model is made, and "rowId".
class MapRowsModel : public KeyedListModel<QVariantMap>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view-models")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit MapRowsModel(QList<QByteArray> roles, QObject *parent = nullptr);

    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override { return m_roles; }
    void apply(std::vector<QVariantMap> rows);
    // The row of `id`, or an empty map.
    Q_INVOKABLE QVariantMap row(const QString &id) const;
    Q_INVOKABLE QVariantMap at(int index) const;

signals:
    void countChanged();

protected:
    QString recordId(const QVariantMap &record) const override;
    QVariant roleData(const QVariantMap &record, int role) const override;
    bool sameValues(const QVariantMap &a, const QVariantMap &b) const override { return a == b; }

private:
    QHash<int, QByteArray> m_roles;
};

} // namespace orvel
