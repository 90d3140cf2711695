#pragma once

#include <QString>

namespace orvel {

// Which platform the client runs on. Every choice that differs by platform asks this. This is
// the desktop build: all its answers are the desktop's, whatever the desktop system is.
class PlatformUtils
{
public:
    static const PlatformUtils &instance();

    bool isDesktop() const { return true; }
    bool isMobile() const { return false; }
    bool isWeb() const { return false; }
    // The desktop system underneath (for file names and the update document's member).
    QString operatingSystem() const;
};

} // namespace orvel
