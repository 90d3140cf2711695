/*
 * Keeps the wake-word settings in a box and tracks whether listening is wanted, without starting a
 * listener. The getters read the box afresh on each call and the setters write through m_writes.
 * resume(), pause() and stop() work on two flags and one single-shot timer. initBox() binds the
 * process-wide instance, which setInstance() can shadow.
 */
#include "core/services/wake_word_service.h"

#include "core/storage/box_store.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"

namespace orvel {

namespace {

const QString kEnabledKey = QStringLiteral("enabled");
const QString kPhraseKey = QStringLiteral("phrase");

// Not owned: whoever installs an override must reset it before destroying it, because instance()
// dereferences it.
WakeWordService *g_override = nullptr;

std::unique_ptr<WakeWordService> &processInstance()
{
    static std::unique_ptr<WakeWordService> service;
    return service;
}

} // namespace

WakeWordService::WakeWordService(Box *box, Clock &clock, QObject *parent)
    : QObject(parent), m_box(box), m_clock(clock)
{
}

WakeWordService::~WakeWordService() = default;

QCoro::Task<> WakeWordService::initBox(BoxStore &store)
{
    Box &box = store.box(kBoxName);
    auto &service = processInstance();
    // Binding the same box again keeps the instance with its flags and timer. Another box replaces
    // it, so references taken from instance() earlier are then dangling.
    if (!service || service->m_box != &box)
        service = std::make_unique<WakeWordService>(&box, Clock::instance());
    co_return;
}

WakeWordService &WakeWordService::instance()
{
    if (g_override)
        return *g_override;
    auto &service = processInstance();
    if (!service)
        service = std::make_unique<WakeWordService>(nullptr, Clock::instance());
    return *service;
}

void WakeWordService::setInstance(WakeWordService *service)
{
    g_override = service;
}

bool WakeWordService::isSettingEnabled() const
{
    const Json *value = m_box ? m_box->find(kEnabledKey) : nullptr;
    // A missing or wrongly typed value reads as off.
    return value && value->is_boolean() && value->get<bool>();
}

void WakeWordService::setSettingEnabled(bool enabled)
{
    if (m_box)
        m_writes.run([&] { m_box->put(kEnabledKey, Json(enabled)); });
}

QString WakeWordService::settingPhrase() const
{
    const Json *value = m_box ? m_box->find(kPhraseKey) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                       : QString();
}

void WakeWordService::setSettingPhrase(const QString &phrase)
{
    if (m_box)
        m_writes.run([&] { m_box->put(kPhraseKey, Json(phrase.toStdString())); });
}

QString WakeWordService::effectivePhrase(const QString &languageCode) const
{
    const QString stored = settingPhrase();
    // An empty stored phrase counts as none, so storing "" brings the preset back. Both "ru" and
    // "ru_RU" pick the Russian one.
    if (!stored.isEmpty())
        return stored;
    return languageCode.startsWith(QStringLiteral("ru")) ? kRussianPreset : kEnglishPreset;
}

bool WakeWordService::hasPendingRestartCheck() const
{
    return m_restartTimer && m_restartTimer->isActive();
}

void WakeWordService::resume()
{
    if (!isSettingEnabled())
        return;
    m_active = true;
    qCDebug(lcWakeWord).noquote() << "[WakeWord] resume (iOS)";
    if (!m_listening)
        scheduleRestartCheck();
}

void WakeWordService::pause()
{
    // m_active stays set, unlike in stop(), so isActive() still tells that listening is wanted.
    cancelRestartCheck();
    m_listening = false;
}

void WakeWordService::stop()
{
    m_active = false;
    cancelRestartCheck();
    m_listening = false;
}

void WakeWordService::scheduleRestartCheck()
{
    // Stopping first leaves a single pending check after repeated calls, due kRestartCheckMs after
    // the last one.
    cancelRestartCheck();
    if (!m_restartTimer) {
        m_restartTimer = std::make_unique<ClockTimer>(m_clock);
        m_restartTimer->setSingleShot(true);
        // No listener exists on this platform, so a due check finds nothing to start.
        connect(m_restartTimer.get(), &ClockTimer::timeout, this, [] {});
    }
    m_restartTimer->start(kRestartCheckMs);
}

void WakeWordService::cancelRestartCheck()
{
    if (m_restartTimer)
        m_restartTimer->stop();
}

} // namespace orvel
