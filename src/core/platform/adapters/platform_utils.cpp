/*
 * Hands out one shared immutable object and reads the system's name from QSysInfo.
 */
#include "platform_utils.h"

#include <QSysInfo>

namespace orvel {

const PlatformUtils &PlatformUtils::instance()
{
    static const PlatformUtils utils;
    return utils;
}

QString PlatformUtils::operatingSystem() const
{
    return QSysInfo::productType();
}

} // namespace orvel
