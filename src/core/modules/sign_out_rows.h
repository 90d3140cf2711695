#pragma once

#include <functional>
#include <vector>

namespace orvel {

class BoxStore;
class ServiceRegistry;
class SignOutCleanup;

// Steps of the sign-out clean-up that one module adds at its place in the fixed order: a
// smaller place runs first; within one place, the modules in the order they are listed.
struct SignOutRow
{
    int place = 0;
    std::function<void(SignOutCleanup &steps, ServiceRegistry &sl, BoxStore &boxes)> add;
};

using SignOutRows = std::vector<SignOutRow>;

// The places of the clean-up: the session itself, then the mesh keys, the messenger's state
// and stores, the offline copies, and last the state holders of the other features.
enum SignOutPlace : int {
    kSignOutSession = 10,
    kSignOutMeshKeys = 20,
    kSignOutMessenger = 30,
    kSignOutOfflineCopies = 40,
    kSignOutSessions = 50,
    kSignOutBalance = 60,
    kSignOutVerification = 70,
    kSignOutOrganisations = 80,
    kSignOutProfile = 90,
    kSignOutCallHistory = 100,
};

} // namespace orvel
