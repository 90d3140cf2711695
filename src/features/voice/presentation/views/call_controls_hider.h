#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <functional>

namespace orvel {

// Hides the call controls 3.5 s after the last touch while video is shown; swipes hide them
// at once, the handle shows them again.
class CallControlsHider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kHideAfterMs = 3500;
    // Downward release speeds (px/s) above which a swipe hides.
    static constexpr double kGrabberSwipeSpeed = 100;
    static constexpr double kPanelSwipeSpeed = 200;

    struct Ports
    {
        Clock *clock = nullptr;
        // Video or a screen share is shown.
        std::function<bool()> canAutoHide;
        // The screen is still shown.
        std::function<bool()> alive;
    };
    explicit CallControlsHider(Ports ports, QObject *parent = nullptr);
    ~CallControlsHider() override;

    bool hidden() const { return m_hidden; }
    bool timerRunning() const { return m_timer != 0; }

    void scheduleHide();
    void hideNow();
    void show();
    // A swipe ended with this downward speed on the grabber (or on the rest of the panel).
    void swipe(double downwardSpeed, bool onGrabber);
    // After a redraw: hidden controls come back once nothing can hide them any more.
    void afterRedraw();
    void cancel();

signals:
    void hiddenChanged();

private:
    Ports m_ports;
    bool m_hidden = false;
    Clock::TimerId m_timer = 0;
};

} // namespace orvel
