#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class FcmMessagingPlatform;
class PlatformSettingsOpener;
class SecureStorage;
class SecureStorageService;

// How many permission rows of the onboarding were asked, kept across restarts in the
// encrypted store under "onboarding_step_desktop".
class OnboardingProgress
{
public:
    static inline const QString kKey = QStringLiteral("onboarding_step_desktop");

    explicit OnboardingProgress(SecureStorage &storage) : m_storage(storage) {}

    // 0 when absent or not an integer.
    int getStep() const;
    void saveStep(int step);
    void clear();

private:
    SecureStorage &m_storage;
};

// The desktop onboarding: the notifications and microphone rows, restored from the stored
// step, and the way out of it. Made by the onboarding route.
class OnboardingViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding route")
    Q_PROPERTY(bool notificationsAsked READ notificationsAsked NOTIFY changed)
    Q_PROPERTY(bool notificationsGranted READ notificationsGranted NOTIFY changed)
    Q_PROPERTY(bool microphoneAsked READ microphoneAsked NOTIFY changed)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    // Whether the hints under refused rows open the system's settings (Windows only).
    Q_PROPERTY(bool settingsOpenable READ settingsOpenable CONSTANT)
    // The page's texts (they exist in one language only).
    Q_PROPERTY(QString welcomeTitle READ welcomeTitle CONSTANT)
    Q_PROPERTY(QString welcomeHint READ welcomeHint CONSTANT)
    Q_PROPERTY(QString notificationsTitle READ notificationsTitle CONSTANT)
    Q_PROPERTY(QString notificationsHint READ notificationsHint CONSTANT)
    Q_PROPERTY(QString notificationsSettingsHint READ notificationsSettingsHint CONSTANT)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle CONSTANT)
    Q_PROPERTY(QString microphoneHint READ microphoneHint CONSTANT)
    Q_PROPERTY(QString microphoneSettingsHint READ microphoneSettingsHint CONSTANT)
    Q_PROPERTY(QString allowText READ allowText CONSTANT)
    Q_PROPERTY(QString grantedText READ grantedText CONSTANT)
    Q_PROPERTY(QString refusedText READ refusedText CONSTANT)
    Q_PROPERTY(QString skipText READ skipText CONSTANT)
    Q_PROPERTY(QString continueText READ continueText CONSTANT)
public:
    struct Deps
    {
        SecureStorageService *storage = nullptr;
        FcmMessagingPlatform *push = nullptr;
        std::function<QCoro::Task<bool>()> requestMicrophone;
        PlatformSettingsOpener *settings = nullptr;
    };

    explicit OnboardingViewModel(Deps deps, QObject *parent = nullptr);

    bool notificationsAsked() const { return m_notificationsAsked; }
    bool notificationsGranted() const { return m_notificationsGranted; }
    bool microphoneAsked() const { return m_microphoneAsked; }
    bool microphoneGranted() const { return m_microphoneGranted; }
    bool canContinue() const { return m_notificationsAsked && m_microphoneAsked; }
    bool settingsOpenable() const;
    QString welcomeTitle() const { return QStringLiteral("Добро пожаловать в Orvel ID"); }
    QString welcomeHint() const
    {
        return QStringLiteral("Разрешите доступ для полноценной работы — займёт 5 секунд");
    }
    QString notificationsTitle() const { return QStringLiteral("Уведомления"); }
    QString notificationsHint() const
    {
        return QStringLiteral("Сообщения в трее и звонки когда окно свёрнуто");
    }
    QString notificationsSettingsHint() const
    {
        return QStringLiteral("⚠ Включить в System Settings → Notifications → Orvel ID");
    }
    QString microphoneTitle() const { return QStringLiteral("Микрофон"); }
    QString microphoneHint() const
    {
        return QStringLiteral("Голосовой ассистент и голосовые сообщения");
    }
    QString microphoneSettingsHint() const
    {
        return QStringLiteral("⚠ Включить в System Settings → Privacy & Security → Microphone");
    }
    QString allowText() const { return QStringLiteral("Разрешить"); }
    QString grantedText() const { return QStringLiteral("✓ Разрешено"); }
    QString refusedText() const { return QStringLiteral("✗ Запрещено"); }
    QString skipText() const { return QStringLiteral("Пропустить"); }
    QString continueText() const { return QStringLiteral("Продолжить"); }

    Q_INVOKABLE void requestNotifications();
    Q_INVOKABLE void requestMicrophone();
    Q_INVOKABLE void openNotificationSettings();
    Q_INVOKABLE void openMicrophoneSettings();
    // "Пропустить" and "Продолжить": clears the step, marks onboarding as seen and asks for
    // the messenger (signed in) or the login.
    Q_INVOKABLE void finish();

    // The running requests, for tests.
    QCoro::Task<> requestNotificationsTask();
    QCoro::Task<> requestMicrophoneTask();

signals:
    void changed();
    void navigate(const QString &location);

private:
    void restore();
    void saveProgress();

    Deps m_deps;
    bool m_notificationsAsked = false;
    bool m_notificationsGranted = false;
    bool m_microphoneAsked = false;
    bool m_microphoneGranted = false;
};

} // namespace orvel
