#pragma once

#include <qcoro/qcorotask.h>

namespace orvel {

// Microphone and camera access on the desktop, where the system does not ask: every answer
// is "granted".
class DesktopAvPermission
{
public:
    static constexpr int kAuthorized = 3;

    // A status code; kAuthorized means granted, anything else not.
    static QCoro::Task<int> checkMicrophone();
    static QCoro::Task<int> checkCamera();
    static QCoro::Task<bool> requestMicrophone();
    static QCoro::Task<bool> requestCamera();
};

} // namespace orvel
