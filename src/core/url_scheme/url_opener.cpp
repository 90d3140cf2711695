/*
 * Passes valid addresses to the desktop's handler through one shared opener, which a non-owned
 * override replaces until null is set.
 */
#include "core/url_scheme/url_opener.h"

#include <QDesktopServices>

namespace orvel {

namespace {
UrlOpener *g_openerOverride = nullptr;
}

UrlOpener &UrlOpener::instance()
{
    static DesktopUrlOpener desktop;
    return g_openerOverride ? *g_openerOverride : desktop;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    g_openerOverride = opener;
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace orvel
