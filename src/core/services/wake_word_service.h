#pragma once

#include "core/storage/store_write.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class Box;
class BoxStore;
class Clock;
class ClockTimer;

// The voice-activation settings (on/off and the wake phrase, in the box "wake_word_settings")
// and whether listening is wanted now. The desktop has no wake-word listener: the settings
// and the pause/resume bookkeeping exist, nothing listens.
class WakeWordService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("wake_word_settings");
    static inline const QString kRussianPreset = QStringLiteral("Привет, Орвел");
    static inline const QString kEnglishPreset = QStringLiteral("Hello Orvel");
    static constexpr qint64 kRestartCheckMs = 5000;

    // Without a box the settings read as their defaults and writes are dropped.
    explicit WakeWordService(Box *box, Clock &clock, QObject *parent = nullptr);
    ~WakeWordService() override;

    // Opens the box unless it is open and binds the process-wide instance to it.
    static QCoro::Task<> initBox(BoxStore &store);
    // The process-wide instance (unbound until initBox ran).
    static WakeWordService &instance();
    // Tests install their own; nullptr restores the process one.
    static void setInstance(WakeWordService *service);

    static QStringList presets() { return {kRussianPreset, kEnglishPreset}; }

    bool isSettingEnabled() const;
    void setSettingEnabled(bool enabled);
    QString settingPhrase() const;
    void setSettingPhrase(const QString &phrase);
    // The stored phrase, else the default phrase of the language.
    QString effectivePhrase(const QString &languageCode) const;

    bool isActive() const { return m_active; }
    bool isListening() const { return m_listening; }
    bool hasPendingRestartCheck() const;

    void resume();
    void pause();
    void stop();

private:
    void scheduleRestartCheck();
    void cancelRestartCheck();

    QPointer<Box> m_box;
    StoreWriteGuard m_writes{QStringLiteral("wake-word setting")};
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_restartTimer;
    bool m_active = false;
    bool m_listening = false;
};

} // namespace orvel
