#include "minute_tick.h"

#include <QCoreApplication>
#include <QPointer>

namespace orvel {

MinuteTick::MinuteTick()
{
    m_timer.setInterval(60 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTick::minutePassed);
    m_timer.start();
}

MinuteTick &MinuteTick::shared()
{
    // Goes with the application object, so its timer never outlives the event loop.
    static QPointer<MinuteTick> tick;
    if (!tick) {
        tick = new MinuteTick;
        tick->setParent(QCoreApplication::instance());
    }
    return *tick;
}

} // namespace orvel
