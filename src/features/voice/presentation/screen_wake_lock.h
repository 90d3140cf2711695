#pragma once

#include "core/utils/alive_token.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <optional>

namespace orvel {

// Keeps the display awake: the session's "org.freedesktop.ScreenSaver" Inhibit on Linux
// (nothing without a session bus), SetThreadExecutionState on Windows.
class SystemScreenWakeLock final : public ScreenWakeLock
{
public:
    SystemScreenWakeLock() = default;
    ~SystemScreenWakeLock() override;
    void acquire() override;
    void release() override;

private:
    static void uninhibit(quint32 cookie);

    std::optional<quint32> m_cookie;
    bool m_held = false;
    quint64 m_generation = 0;
    AliveToken m_alive;
};

} // namespace orvel
