#include "core/url_scheme/url_opener.h"

#include <QDesktopServices>

namespace orvel {

namespace {
UrlOpener *g_override = nullptr;
}

UrlOpener &UrlOpener::instance()
{
    static DesktopUrlOpener desktop;
    return g_override ? *g_override : desktop;
}

void UrlOpener::setInstance(UrlOpener *opener)
{
    g_override = opener;
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace orvel
