#include "call_kit.h"

#include "platform_utils.h"

namespace orvel {

CallKitPlatform &CallKitPlatform::instance()
{
    Q_ASSERT(PlatformUtils::instance().isDesktop());
    static CallKitDesktop desktop;
    return desktop;
}

} // namespace orvel
