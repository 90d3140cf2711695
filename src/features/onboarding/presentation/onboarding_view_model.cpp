/*
 * Runs the desktop onboarding: asks for notifications and the microphone, remembers how far the
 * user got, and picks the next location. The constructor fills in missing dependencies and
 * restores the stored step; each request task then sets its flags, saves the step and emits
 * changed(). finish() forgets the step and emits navigate(). Without a storage the flow still
 * works, but nothing is kept.
 */
#include "onboarding_view_model.h"

#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/adapters/fcm_messaging.h"
#include "core/platform/platform_settings_opener.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

namespace orvel {

int OnboardingProgress::getStep() const
{
    bool ok = false;
    // An absent value becomes an empty string, on which toInt() fails, so absent and malformed
    // values both give 0.
    const int step = m_storage.read(kKey).value_or(QString()).toInt(&ok);
    return ok ? step : 0;
}

void OnboardingProgress::saveStep(int step)
{
    m_storage.write(kKey, QString::number(step));
}

void OnboardingProgress::clear()
{
    m_storage.remove(kKey);
}

OnboardingViewModel::OnboardingViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    // Only storage may stay null; settingsOpenable() and the request tasks use the other
    // dependencies unchecked, so they are filled in here first.
    if (!m_deps.push)
        m_deps.push = &FcmMessagingPlatform::instance();
    if (!m_deps.requestMicrophone)
        m_deps.requestMicrophone = [] { return DesktopAvPermission::requestMicrophone(); };
    if (!m_deps.settings)
        m_deps.settings = &PlatformSettingsOpener::instance();
    restore();
}

bool OnboardingViewModel::settingsOpenable() const
{
    return !m_deps.settings->addressFor(PlatformSettingsOpener::Page::Notifications).isEmpty();
}

void OnboardingViewModel::restore()
{
    if (!m_deps.storage)
        return;
    try {
        const int step = OnboardingProgress(m_deps.storage->storage()).getStep();
        // Only the asked flags come back: restored rows show as refused.
        m_notificationsAsked = step > 0;
        m_microphoneAsked = step > 1;
    } catch (const std::exception &) {
        // An unreadable store starts a fresh onboarding.
    }
}

void OnboardingViewModel::saveProgress()
{
    if (!m_deps.storage)
        return;
    try {
        OnboardingProgress(m_deps.storage->storage())
            .saveStep(m_notificationsAsked && m_microphoneAsked ? 2 : 1);
    } catch (const std::exception &e) {
        qCWarning(lcSecureStorage).noquote()
            << "[Onboarding] step not saved: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> OnboardingViewModel::requestNotificationsTask()
{
    QPointer<OnboardingViewModel> self(this);
    // Copied out because the second call follows a suspension, when this object may already be
    // gone.
    FcmMessagingPlatform *push = m_deps.push;
    co_await push->requestPermission();
    const bool granted = co_await push->isPermissionGranted();
    // No member may be touched before this check, as the view model can be deleted while the
    // request is pending.
    if (!self)
        co_return;
    m_notificationsAsked = true;
    m_notificationsGranted = granted;
    // Comes after the flags are set, because the stored step is worked out from them.
    saveProgress();
    emit changed();
}

QCoro::Task<> OnboardingViewModel::requestMicrophoneTask()
{
    QPointer<OnboardingViewModel> self(this);
    const bool granted = co_await m_deps.requestMicrophone();
    if (!self)
        co_return;
    m_microphoneAsked = true;
    m_microphoneGranted = granted;
    saveProgress();
    emit changed();
}

void OnboardingViewModel::requestNotifications()
{
    runDetached(requestNotificationsTask(), QStringLiteral("[Onboarding] notifications"));
}

void OnboardingViewModel::requestMicrophone()
{
    runDetached(requestMicrophoneTask(), QStringLiteral("[Onboarding] microphone"));
}

void OnboardingViewModel::openNotificationSettings()
{
    m_deps.settings->open(PlatformSettingsOpener::Page::Notifications);
}

void OnboardingViewModel::openMicrophoneSettings()
{
    m_deps.settings->open(PlatformSettingsOpener::Page::Microphone);
}

void OnboardingViewModel::finish()
{
    bool signedIn = false;
    if (m_deps.storage) {
        try {
            // If clearing throws, the seen mark is not set either. The failure is only logged, so
            // the sign-in check and the navigation below still follow.
            OnboardingProgress(m_deps.storage->storage()).clear();
            m_deps.storage->setOnboardingSeen();
        } catch (const std::exception &e) {
            qCWarning(lcSecureStorage).noquote()
                << "[Onboarding] not marked as seen: " + QString::fromUtf8(e.what());
        }
        signedIn = m_deps.storage->hasRefreshToken();
    }
    emit navigate(signedIn ? QStringLiteral("/dashboard/messenger")
                           : QStringLiteral("/auth/login"));
}

} // namespace orvel
