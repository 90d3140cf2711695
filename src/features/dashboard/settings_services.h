#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;
class SecureStorageService;

// The voice-activation settings, in the box "wake_word_settings".
class WakeWordService
{
public:
    static inline const QString kBoxName = QStringLiteral("wake_word_settings");
    // Opens the box unless it is open.
    static QCoro::Task<> initBox(BoxStore &store);
};

// The chosen chat wallpaper.
class WallpaperService
{
public:
    static WallpaperService &instance();

    // Reads the stored wallpaper id ("app_wallpaper"); a failed read leaves none chosen.
    // Never fails.
    QCoro::Task<> loadFromStorage(SecureStorageService &storage);
    std::optional<QString> current() const { return m_current; }

private:
    std::optional<QString> m_current;
};

} // namespace orvel
