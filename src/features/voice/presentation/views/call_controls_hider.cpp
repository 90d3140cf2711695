/*
 * Keeps at most one countdown on the clock: scheduleHide() drops the running one before starting
 * another, and hideNow() cancels it too. Hiding needs canAutoHide to be set and true, while a
 * missing alive counts as alive. hiddenChanged is emitted only when the state flips.
 */
#include "features/voice/presentation/views/call_controls_hider.h"

#include <QPointer>

namespace orvel {

CallControlsHider::CallControlsHider(Ports ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports))
{
    if (!m_ports.clock)
        m_ports.clock = &Clock::instance();
}

CallControlsHider::~CallControlsHider()
{
    cancel();
}

void CallControlsHider::cancel()
{
    if (m_timer)
        m_ports.clock->cancel(std::exchange(m_timer, 0));
}

void CallControlsHider::scheduleHide()
{
    cancel();
    if (!m_ports.canAutoHide || !m_ports.canAutoHide())
        return;
    QPointer<CallControlsHider> self(this);
    m_timer = m_ports.clock->schedule(kHideAfterMs, [self] {
        if (!self)
            return;
        // Cleared first: the timer has fired, and hideNow() would otherwise cancel a spent id.
        self->m_timer = 0;
        if (!self->m_ports.alive || self->m_ports.alive())
            self->hideNow();
    });
}

void CallControlsHider::hideNow()
{
    cancel();
    if (!m_ports.canAutoHide || !m_ports.canAutoHide())
        return;
    if (!m_hidden && (!m_ports.alive || m_ports.alive())) {
        m_hidden = true;
        emit hiddenChanged();
    }
}

void CallControlsHider::show()
{
    if (m_hidden && (!m_ports.alive || m_ports.alive())) {
        m_hidden = false;
        emit hiddenChanged();
    }
    // Runs even when the controls were already visible, so each call restarts the full countdown.
    scheduleHide();
}

void CallControlsHider::swipe(double downwardSpeed, bool onGrabber)
{
    if (downwardSpeed > (onGrabber ? kGrabberSwipeSpeed : kPanelSwipeSpeed))
        hideNow();
}

void CallControlsHider::afterRedraw()
{
    if (m_hidden && m_ports.canAutoHide && !m_ports.canAutoHide())
        show();
}

} // namespace orvel
