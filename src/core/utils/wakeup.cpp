/*
 * Waits on a Qt signal, so a raise() made before the wait is missed.
 */
#include "wakeup.h"

#include <QCoroSignal>

namespace orvel {

QCoro::Task<> Wakeup::next()
{
    co_await qCoro(this, &Wakeup::raised);
}

} // namespace orvel
