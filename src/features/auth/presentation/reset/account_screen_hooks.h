#pragma once

#include <functional>

namespace orvel {

class AuthBloc;

// What the account screens (password reset, e-mail verification) reach of the root view:
// the application-wide sign-in state holder and the profile's reload. Set once the root view
// exists; screens made before that have neither.
struct AccountScreenHooks
{
    std::function<AuthBloc *()> authBloc;
    // Adds ProfileLoadRequested to the root profile state holder.
    std::function<void()> reloadProfile;
};

void setAccountScreenHooks(AccountScreenHooks hooks);
const AccountScreenHooks &accountScreenHooks();

} // namespace orvel
