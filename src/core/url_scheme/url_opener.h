#pragma once

#include <QUrl>

namespace orvel {

// Hands an address to the system (browser, mail program). One seam for every link the client
// opens outside itself, so tests record instead of launching programs.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when the system refused or has no handler for the address.
    virtual bool open(const QUrl &url) = 0;

    // The opener in use; the desktop one unless a test set another.
    static UrlOpener &instance();
    // Tests install a recording opener; nullptr restores the desktop one.
    static void setInstance(UrlOpener *opener);
};

// Opens addresses through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace orvel
