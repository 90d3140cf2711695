/*
 * Maps a settings page to a Windows ms-settings address and passes it to a URL opener. Off Windows
 * the address is empty, so open returns false without reaching the opener.
 */
#include "core/platform/platform_settings_opener.h"

#include "core/url_scheme/url_opener.h"

namespace orvel {

PlatformSettingsOpener::PlatformSettingsOpener(bool windows, UrlOpener *opener)
    : m_windows(windows), m_opener(opener)
{
}

PlatformSettingsOpener &PlatformSettingsOpener::instance()
{
    static PlatformSettingsOpener opener;
    return opener;
}

QUrl PlatformSettingsOpener::addressFor(Page page) const
{
    if (!m_windows)
        return {};
    switch (page) {
    case Page::Notifications:
        return QUrl(QStringLiteral("ms-settings:notifications"));
    case Page::Microphone:
        return QUrl(QStringLiteral("ms-settings:privacy-microphone"));
    case Page::Camera:
        return QUrl(QStringLiteral("ms-settings:privacy-webcam"));
    case Page::Location:
        return QUrl(QStringLiteral("ms-settings:privacy-location"));
    case Page::Application:
        return QUrl(QStringLiteral("ms-settings:appsfeatures"));
    }
    // Reached only by a value outside the listed pages; the empty address makes open return false.
    return {};
}

bool PlatformSettingsOpener::open(Page page) const
{
    const QUrl address = addressFor(page);
    if (address.isEmpty())
        return false;
    // An opener given at construction wins; the shared one is looked up only without it.
    UrlOpener &opener = m_opener ? *m_opener : UrlOpener::instance();
    return opener.open(address);
}

} // namespace orvel
