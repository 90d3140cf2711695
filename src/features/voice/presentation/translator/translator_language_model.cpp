/*
 * Serves a searchable language list to QML and reaches the translator only through the optional
 * callbacks in Ports. A new query rebuilds m_rows inside a model reset; a change in the translator
 * keeps the rows and only announces CurrentRole again, which data() works out afresh through
 * current() at each read.
 */
#include "translator_language_model.h"

#include "call_translator.h"

#include <algorithm>

namespace orvel {

TranslatorLanguageModel::TranslatorLanguageModel(Ports ports, QObject *parent)
    : QAbstractListModel(parent), m_ports(std::move(ports)), m_rows(filtered(QString()))
{
}

QList<QPair<QString, QString>> TranslatorLanguageModel::filtered(const QString &query)
{
    const QString q = query.toLower();
    QList<QPair<QString, QString>> out;
    for (const auto &entry : CallTranslator::languages())
        if (q.isEmpty() || entry.second.toLower().contains(q) || entry.first.contains(q))
            out << entry;
    // QString's own ordering compares UTF-16 code units.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    return out;
}

int TranslatorLanguageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TranslatorLanguageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const auto &row = m_rows.at(index.row());
    switch (role) {
    case CodeRole:
        return row.first;
    case NameRole:
        return row.second;
    case CurrentRole:
        return row.first == current();
    default:
        return {};
    }
}

QHash<int, QByteArray> TranslatorLanguageModel::roleNames() const
{
    return {{CodeRole, "code"}, {NameRole, "name"}, {CurrentRole, "current"}};
}

void TranslatorLanguageModel::setQuery(const QString &query)
{
    // An unchanged query returns here, so writing the same text back does not reset the views.
    if (query == m_query)
        return;
    m_query = query;
    beginResetModel();
    m_rows = filtered(m_query);
    endResetModel();
    emit queryChanged();
}

bool TranslatorLanguageModel::showTurnOff() const
{
    return m_ports.translationOn && m_ports.translationOn();
}

QString TranslatorLanguageModel::current() const
{
    return m_ports.listeningLanguage ? m_ports.listeningLanguage() : QString();
}

void TranslatorLanguageModel::reset()
{
    // Does nothing when the query is already empty, so refresh() must still follow to renew the
    // marks.
    setQuery(QString());
    refresh();
}

void TranslatorLanguageModel::choose(const QString &code)
{
    if (m_ports.pick)
        m_ports.pick(code);
}

void TranslatorLanguageModel::chooseTurnOff()
{
    if (m_ports.turnOff)
        m_ports.turnOff();
}

void TranslatorLanguageModel::refresh()
{
    // The mark can move between two rows and the old one is not remembered, so the whole range is
    // announced; with no rows there is no last index to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CurrentRole});
    emit stateChanged();
}

} // namespace orvel
