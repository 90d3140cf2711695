/*
 * Reports the user's own presence and shows that of others. Calls pass from the repository to the
 * remote data source, which builds the HTTP request and parses the answer.
 * PresenceHeartbeatService pings on a timer while the user is logged in and the application is in
 * the foreground; PresenceLabelModel polls one user's presence while active and turns it into
 * text. Both run their coroutines detached, so each checks after its await that the object still
 * exists and the answer still matters.
 */
#include "presence_service.h"

#include "core/api/http_client.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/presence_format.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "l10n/localization.h"

#include <stdexcept>

namespace orvel {

PresenceEntity PresenceEntity::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("presence is not an object");
    PresenceEntity p;
    // Absent and null count the same: the field keeps its default. Only a present value of the
    // wrong type throws.
    const auto present = [&json](const char *key) -> const Json * {
        const auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    };
    if (const Json *v = present("isOnline")) {
        if (!v->is_boolean())
            throw JsonFormatError("isOnline is not a boolean");
        p.isOnline = v->get<bool>();
    }
    if (const Json *v = present("lastSeenAt")) {
        // A non-string and an unparseable string both end as nullopt, so the one check below
        // covers them.
        const auto parsed =
            v->is_string() ? IsoDateTime::parse(toQString(v->get<std::string>())) : std::nullopt;
        if (!parsed)
            throw JsonFormatError("lastSeenAt is not a date-time");
        p.lastSeenAt = parsed->toQDateTime().toUTC();
    }
    if (const Json *v = present("hidden")) {
        if (!v->is_boolean())
            throw JsonFormatError("hidden is not a boolean");
        p.hidden = v->get<bool>();
    }
    return p;
}

QCoro::Task<> PresenceRemoteDataSource::ping()
{
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/presence/ping");
    co_await m_client.send(std::move(request));
}

QCoro::Task<PresenceEntity> PresenceRemoteDataSource::getPresence(QString userId)
{
    // Percent-encoding leaves dots alone, so an id of ".." would turn "/presence/.." into "/" once
    // the path is normalised, and an empty id would name no user.
    if (userId.isEmpty() || userId == u"." || userId == u"..")
        throw std::invalid_argument("no valid user id");
    HttpRequest request;
    request.path = QStringLiteral("/presence/") + pathSegment(userId);
    const HttpResponse response = co_await m_client.send(std::move(request));
    co_return PresenceEntity::fromJson(response.data);
}

QCoro::Task<> PresenceRepositoryImpl::ping()
{
    co_await m_remote.ping();
}

QCoro::Task<PresenceEntity> PresenceRepositoryImpl::getPresence(QString userId)
{
    co_return co_await m_remote.getPresence(userId);
}

PresenceHeartbeatService::PresenceHeartbeatService(IPresenceRepository &repository,
                                                   LifecycleSource &lifecycle, Clock *clock)
    : m_repository(repository), m_timer(new ClockTimer(clock ? *clock : Clock::instance(), this))
{
    m_timer->setInterval(kIntervalMs);
    // m_run is read at each tick, so a ping carries the number of the run it belongs to.
    connect(m_timer, &ClockTimer::timeout, this, [this] { runDetached(ping(m_run), {}); });
    connect(&lifecycle, &LifecycleSource::stateChanged, this, [this, &lifecycle] {
        m_foreground = lifecycle.state() == AppLifecycleState::Resumed;
        reevaluate();
    });
}

PresenceHeartbeatService::~PresenceHeartbeatService() = default;

bool PresenceHeartbeatService::isRunning() const
{
    return m_timer->isActive();
}

void PresenceHeartbeatService::setLoggedIn(bool loggedIn)
{
    m_loggedIn = loggedIn;
    reevaluate();
}

void PresenceHeartbeatService::stop()
{
    // The login and foreground flags stay as they are, so a later reevaluate() can start the timer
    // again.
    m_timer->stop();
}

void PresenceHeartbeatService::reevaluate()
{
    const bool active = m_loggedIn && m_foreground;
    // Acts only on a change, so repeated signals neither restart the interval nor send extra
    // pings.
    if (active && !m_timer->isActive()) {
        ++m_run;
        m_timer->start();
        // The timer first fires after a full interval; this ping reports the user at once.
        runDetached(ping(m_run), QStringLiteral("[Presence] ping"));
    } else if (!active && m_timer->isActive()) {
        stop();
    }
}

QCoro::Task<> PresenceHeartbeatService::ping(quint64 run)
{
    QPointer<PresenceHeartbeatService> self(this);
    std::optional<int> status;
    try {
        co_await m_repository.ping();
    } catch (const HttpError &e) {
        status = e.statusCode();
    } catch (const std::exception &) {
    }
    // Only a 401 ends the heartbeat; after other failures the next tick tries again. The run
    // number drops late answers: with a ping of run 1 under way, a logout and a new login start
    // run 2, and a 401 to the old ping must not stop it.
    if (!self || status != 401 || run != m_run)
        co_return;
    // Cleared so that a return to the foreground does not restart the pings; that takes
    // setLoggedIn(true).
    m_loggedIn = false;
    stop();
}

namespace {
std::function<IPresenceRepository *()> &repositoryProvider()
{
    static std::function<IPresenceRepository *()> provider;
    return provider;
}
} // namespace

void PresenceLabelModel::setRepositoryProvider(std::function<IPresenceRepository *()> provider)
{
    repositoryProvider() = std::move(provider);
}

PresenceLabelModel::PresenceLabelModel(QObject *parent)
    : QObject(parent), m_clock(Clock::instance()), m_timer(new ClockTimer(m_clock, this))
{
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &ClockTimer::timeout, this, [this] { runDetached(fetch(), {}); });
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &PresenceLabelModel::textChanged);
}

PresenceLabelModel::PresenceLabelModel(IPresenceRepository &repository, Clock &clock,
                                       QObject *parent)
    : QObject(parent), m_repository(&repository), m_clock(clock),
      m_timer(new ClockTimer(m_clock, this))
{
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &ClockTimer::timeout, this, [this] { runDetached(fetch(), {}); });
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &PresenceLabelModel::textChanged);
}

PresenceLabelModel::~PresenceLabelModel() = default;

IPresenceRepository *PresenceLabelModel::repository() const
{
    if (m_repository)
        return m_repository;
    // The provider is asked on each call and its answer is not kept, so one set after the label
    // was made is still used.
    return repositoryProvider() ? repositoryProvider()() : nullptr;
}

void PresenceLabelModel::setUserId(const QString &userId)
{
    if (userId == m_userId)
        return;
    m_userId = userId;
    const bool hadPresence = m_presence.has_value();
    // The old user's presence must not show under the new id. It is dropped before either signal,
    // so listeners already read an empty text.
    m_presence.reset();
    emit userIdChanged();
    if (hadPresence)
        emit textChanged();
    if (m_active)
        runDetached(fetch(), {});
}

void PresenceLabelModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    if (active) {
        m_timer->start();
        runDetached(fetch(), {});
    } else {
        // The last presence stays, so text() keeps answering while the label is inactive.
        m_timer->stop();
    }
}

QCoro::Task<> PresenceLabelModel::fetch()
{
    IPresenceRepository *repo = repository();
    if (!repo || m_userId.isEmpty())
        co_return;
    QPointer<PresenceLabelModel> self(this);
    // Copied because setUserId() may change m_userId during the await; the comparison below
    // depends on it.
    const QString userId = m_userId;
    std::optional<PresenceEntity> answer;
    try {
        // A failed request leaves the answer empty, and the label keeps the presence it had.
        answer = co_await repo->getPresence(userId);
    } catch (const std::exception &) {
    }
    // Gone, hidden or showing someone else by now: the answer is not for this label.
    if (!self || !answer || !m_active || userId != m_userId)
        co_return;
    m_presence = std::move(answer);
    // Emitted even for an unchanged answer, since text() also depends on the current time.
    emit textChanged();
}

QString PresenceLabelModel::text() const
{
    if (!m_presence)
        return {};
    return formatLastSeen(*m_presence, Localization::instance().current(), m_clock.nowLocal());
}

} // namespace orvel
