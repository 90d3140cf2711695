#include "desktop_av_permission.h"

#include "platform_utils.h"

namespace orvel {

QCoro::Task<int> DesktopAvPermission::checkMicrophone()
{
    co_return PlatformUtils::instance().isDesktop() ? kAuthorized : 0;
}

QCoro::Task<int> DesktopAvPermission::checkCamera()
{
    co_return PlatformUtils::instance().isDesktop() ? kAuthorized : 0;
}

QCoro::Task<bool> DesktopAvPermission::requestMicrophone()
{
    co_return PlatformUtils::instance().isDesktop();
}

QCoro::Task<bool> DesktopAvPermission::requestCamera()
{
    co_return PlatformUtils::instance().isDesktop();
}

} // namespace orvel
