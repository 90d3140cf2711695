#pragma once

#include "core/config/service_hosts.h"

#include "core/router/router.h"
#include <QDateTime>

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppLinksSource;
class Clock;

// Where a link leads and how: pushed on top of the current pages, or replacing them.
struct DeepLinkTarget
{
    QString location;
    bool push = false;

    // "DeepLinkTarget(<location>, push: <flag>)"
    QString toString() const;
    bool operator==(const DeepLinkTarget &) const = default;
};

// Opens web links of the service's own hosts (OAuth authorization, invitations, chat
// invitations, public rooms) and "orvelid://user/..." links. A link that repeats within 3 s is
// handled once: the start link may arrive both as the start link and on the stream.
class DeepLinkHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRepeatWindowMicros = 3'000'000;

    DeepLinkHandler(AppLinksSource &source, ServiceHosts hosts, Clock &clock,
                    QObject *parent = nullptr);

    // Handles the start link, then every later one.
    QCoro::Task<> init(Router &router);

    // Logs, drops repeats and invalid values, resolves and navigates.
    void handleUri(const QString &link);

    // The target of a link, or nothing. `invalid` is set when the link matched a rule but
    // carried an id, code or token that is not allowed.
    std::optional<DeepLinkTarget> resolve(const QUrl &link, bool *invalid = nullptr) const;
    // Remembers the link unless it repeats the last one within the window.
    bool isDuplicate(const QString &link, const QDateTime &now);

private:
    void onLinkError(const QString &error);

    AppLinksSource &m_source;
    ServiceHosts m_hosts;
    Clock &m_clock;
    QPointer<Router> m_router;
    QString m_lastLink;
    std::optional<QDateTime> m_lastTime;
};

} // namespace orvel
