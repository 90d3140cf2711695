/*
 * Keeps one process-wide instance of each link handler, which stores a borrowed pointer to the
 * router it is given and does not own it.
 */
#include "link_handlers.h"

namespace orvel {

UrlSchemeHandler &UrlSchemeHandler::instance()
{
    static UrlSchemeHandler handler;
    return handler;
}

void UrlSchemeHandler::initialize(Router &router)
{
    m_router = &router;
}

DeepLinkHandler &DeepLinkHandler::instance()
{
    static DeepLinkHandler handler;
    return handler;
}

QCoro::Task<> DeepLinkHandler::init(Router &router)
{
    m_router = &router;
    co_return;
}

} // namespace orvel
