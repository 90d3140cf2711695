/*
 * Picks the biometric provider on each call: the override while one is set, else a desktop object
 * built on first need.
 */
#include "biometric_auth_platform.h"

#include "core/platform/biometric_auth/biometric_auth_desktop.h"

namespace orvel {

namespace {

BiometricAuthPlatform *g_override = nullptr;

} // namespace

BiometricAuthPlatform &BiometricAuthPlatform::instance()
{
    if (g_override)
        return *g_override;
    static BiometricAuthDesktop platform;
    return platform;
}

void BiometricAuthPlatform::setInstance(BiometricAuthPlatform *platform)
{
    g_override = platform;
}

} // namespace orvel
