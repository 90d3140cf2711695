#pragma once

#include <QUrl>

namespace orvel {

class UrlOpener;

// Opens the system's settings page that governs one of the client's permissions. Only Windows
// has addressable settings pages ("ms-settings:"); elsewhere nothing opens and the caller's
// snack bar is all the user gets.
class PlatformSettingsOpener
{
public:
    enum class Page {
        Notifications,
        Microphone,
        Camera,
        Location,
        // The application's own entry (installed apps).
        Application,
    };

    // `windows`: whether "ms-settings:" addresses exist; `opener`: nullptr = the process opener.
    explicit PlatformSettingsOpener(bool windows = runsOnWindows(), UrlOpener *opener = nullptr);

    // The process-wide opener for the system the client runs on.
    static PlatformSettingsOpener &instance();
    static constexpr bool runsOnWindows()
    {
#ifdef Q_OS_WIN
        return true;
#else
        return false;
#endif
    }

    // The settings address of `page`; empty where the system has none.
    QUrl addressFor(Page page) const;
    // True when an address was handed to the system and it accepted it.
    bool open(Page page) const;

private:
    bool m_windows;
    UrlOpener *m_opener;
};

} // namespace orvel
