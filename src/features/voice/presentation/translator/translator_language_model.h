#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPair>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The language sheet's rows: the translator's languages sorted by name, filtered by the
// search text, with the listening language marked.
class TranslatorLanguageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call screen")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The turn-off entry is offered while the translator is on.
    Q_PROPERTY(bool showTurnOff READ showTurnOff NOTIFY stateChanged)
    Q_PROPERTY(QString current READ current NOTIFY stateChanged)

public:
    enum Role { CodeRole = Qt::UserRole + 1, NameRole, CurrentRole };

    struct Ports
    {
        std::function<QString()> listeningLanguage;
        std::function<bool()> translationOn;
        std::function<void(const QString &code)> pick;
        std::function<void()> turnOff;
    };

    explicit TranslatorLanguageModel(Ports ports, QObject *parent = nullptr);

    // The rows for a query: name (lower-cased) or code containing it, ignoring case; all when
    // empty. Sorted by name in UTF-16 code unit order.
    static QList<QPair<QString, QString>> filtered(const QString &query);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool showTurnOff() const;
    QString current() const;

    // The sheet opens: empty query, fresh marks.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void choose(const QString &code);
    Q_INVOKABLE void chooseTurnOff();
    // The translator's state changed.
    void refresh();

signals:
    void queryChanged();
    void stateChanged();

private:
    Ports m_ports;
    QString m_query;
    QList<QPair<QString, QString>> m_rows;
};

} // namespace orvel
