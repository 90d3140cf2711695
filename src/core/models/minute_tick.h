#pragma once

#include <QObject>
#include <QTimer>

namespace orvel {

// The one clock tick of the views: list rows that show relative times ("5 min ago") refresh
// their text on it instead of each running a timer. Fires every 60 s while the process runs.
class MinuteTick : public QObject
{
    Q_OBJECT
public:
    static MinuteTick &shared();

signals:
    // Tests emit it themselves to move the shown times on.
    void minutePassed();

private:
    MinuteTick();
    QTimer m_timer;
};

} // namespace orvel
