#pragma once

#include <qcoro/qcorotask.h>

namespace orvel {

class Router;

// Opens "orvelid://" links: the one that launched the process and every later one. The
// client does not register the scheme with the system yet, so no link arrives.
class UrlSchemeHandler
{
public:
    static UrlSchemeHandler &instance();
    void initialize(Router &router);
    bool isInitialized() const { return m_router != nullptr; }

private:
    Router *m_router = nullptr;
};

// Opens web links of the service's own hosts. No link source is attached yet.
class DeepLinkHandler
{
public:
    static DeepLinkHandler &instance();
    QCoro::Task<> init(Router &router);

private:
    Router *m_router = nullptr;
};

} // namespace orvel
