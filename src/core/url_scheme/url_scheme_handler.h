#pragma once

#include "core/router/router.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace orvel {

class AppLinksSource;

// The client's own "orvelid://" links as locations.
struct UrlSchemePaths
{
    // The location of a link, or nothing. `invalid` is set when the link names a place but
    // carries an id that is not allowed.
    static std::optional<QString> translate(const QUrl &link, bool *invalid = nullptr);
};

// Opens "orvelid://" links (OAuth callback, chat, profile, calendar, assistant): the start
// link before the first screen, then every later one.
class UrlSchemeHandler : public QObject
{
    Q_OBJECT
public:
    explicit UrlSchemeHandler(AppLinksSource &source, QObject *parent = nullptr);

    // Handles the start link, then listens for later links.
    void initialize(Router &router);
    bool isInitialized() const { return m_router != nullptr; }

    void handle(const QString &link);

private:
    AppLinksSource &m_source;
    QPointer<Router> m_router;
};

} // namespace orvel
