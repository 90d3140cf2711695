/*
 * Refuses both window effect operations by throwing std::runtime_error with one shared message, so
 * callers need to catch it and continue.
 */
#include "core/desktop/window_effect_service.h"

#include <stdexcept>

namespace orvel {

namespace {
constexpr const char *kUnavailable = "window effects are not available on this platform";
}

void UnavailableWindowEffectService::initialize()
{
    throw std::runtime_error(kUnavailable);
}

void UnavailableWindowEffectService::setEffect(Effect, QColor, bool)
{
    throw std::runtime_error(kUnavailable);
}

} // namespace orvel
