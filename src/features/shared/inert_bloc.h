#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace orvel {

// The common face of a screen state holder whose screen has not arrived yet: a named state
// ("ProfileInitial", ...) and the events it was given, in arrival order. It changes state on
// no event; the feature that owns it brings the real transitions.
class InertBloc : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    explicit InertBloc(QString initialState, QObject *parent = nullptr);

    QString state() const { return m_state; }
    // Takes an event by name.
    void add(const QString &event) { m_events << event; }
    const QStringList &events() const { return m_events; }

signals:
    void stateChanged();

protected:
    void emitState(const QString &state);

private:
    QString m_state;
    QStringList m_events;
};

} // namespace orvel
