#include "fcm_messaging.h"

#include "platform_utils.h"

namespace orvel {

FcmMessagingPlatform &FcmMessagingPlatform::instance()
{
    // The desktop is the only platform of this build.
    Q_ASSERT(PlatformUtils::instance().isDesktop());
    static FcmMessagingDesktop desktop;
    return desktop;
}

} // namespace orvel
