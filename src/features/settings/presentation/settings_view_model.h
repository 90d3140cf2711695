#pragma once

#include "features/settings/presentation/settings_environment.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

// The state and actions of the settings page: stored switches and choices, permission flags,
// the version line, theme and language choice, voice activation, sign-out and account
// deletion. Messages for the user arrive through `snackBar`.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings route")
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY changed)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY changed)
    Q_PROPERTY(bool pinEnabled READ pinEnabled NOTIFY changed)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QString themeLabel READ themeLabel NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(bool notificationsGranted READ notificationsGranted NOTIFY changed)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY changed)
    Q_PROPERTY(bool cameraGranted READ cameraGranted NOTIFY changed)
    Q_PROPERTY(bool locationGranted READ locationGranted NOTIFY changed)
    Q_PROPERTY(bool wakeWordEnabled READ wakeWordEnabled NOTIFY changed)
    Q_PROPERTY(QString wakePhrase READ wakePhrase NOTIFY changed)
    Q_PROPERTY(bool russianCard READ russianCard NOTIFY changed)
    // The voice rows' texts: Russian when the interface is, else English.
    Q_PROPERTY(QString voiceAssistantTitle READ voiceAssistantTitle NOTIFY changed)
    Q_PROPERTY(QString voiceActivationTitle READ voiceActivationTitle NOTIFY changed)
    Q_PROPERTY(QString voiceActivationHint READ voiceActivationHint NOTIFY changed)
    Q_PROPERTY(QString wakePhraseTitle READ wakePhraseTitle NOTIFY changed)
    Q_PROPERTY(QString customPhrasePrompt READ customPhrasePrompt NOTIFY changed)
    Q_PROPERTY(QString customPhraseExample READ customPhraseExample NOTIFY changed)
    Q_PROPERTY(orvel::OwnerVoiceTileModel *ownerVoice READ ownerVoice CONSTANT)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QStringList wakePresets READ wakePresets CONSTANT)
public:
    // Starts loading at once.
    explicit SettingsViewModel(SettingsEnvironment environment, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    // The availability last computed by any settings page of the process.
    static bool cachedBiometricAvailable();
    static void resetBiometricCache(); // tests

    bool biometricEnabled() const { return m_biometricEnabled; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool pinEnabled() const { return m_pinEnabled; }
    QString languageCode() const { return m_languageCode; }
    QString languageName() const;
    QString themeMode() const { return m_themeMode; }
    QString themeLabel() const;
    QString versionText() const { return m_versionText; }
    bool notificationsGranted() const { return m_notifications; }
    bool microphoneGranted() const { return m_microphone; }
    bool cameraGranted() const { return m_camera; }
    bool locationGranted() const { return m_location; }
    bool wakeWordEnabled() const { return m_wakeWordEnabled; }
    QString wakePhrase() const;
    bool russianCard() const { return m_languageCode == u"ru"; }
    QString voiceAssistantTitle() const { return pick("Голосовой помощник", "Voice Assistant"); }
    QString voiceActivationTitle() const { return pick("Активация голосом", "Voice Activation"); }
    // "Say "<phrase>" to start".
    QString voiceActivationHint() const;
    QString wakePhraseTitle() const { return pick("Фраза активации", "Wake Phrase"); }
    QString customPhrasePrompt() const
    {
        return pick("Или введите свою фразу:", "Or enter your own phrase:");
    }
    QString customPhraseExample() const { return pick("Например: Окей Орвел", "e.g. OK Orvel"); }
    OwnerVoiceTileModel *ownerVoice() const { return m_ownerVoice.get(); }
    QVariantList languages() const;
    QStringList wakePresets() const;

    // Whether loading the stored values and the permissions has finished (tests).
    bool isLoaded() const { return m_settingsLoaded && m_permissionsLoaded; }

    // "notifications", "microphone", "camera" or "location": the switch's value is ignored,
    // the shown flag decides.
    Q_INVOKABLE void togglePermission(const QString &which);
    Q_INVOKABLE void togglePin(bool on);
    Q_INVOKABLE void toggleBiometric(bool on);
    Q_INVOKABLE void selectTheme(const QString &mode);
    Q_INVOKABLE void selectLanguage(const QString &code);
    Q_INVOKABLE void setWakeWordEnabled(bool on);
    // The phrase sheet: whether the stored phrase is a custom one (the field starts with it).
    Q_INVOKABLE bool isCustomPhrase() const;
    Q_INVOKABLE QString customPhraseText() const;
    // A preset row carries the check mark.
    Q_INVOKABLE bool isPresetChecked(const QString &preset) const;
    Q_INVOKABLE void choosePresetPhrase(const QString &preset);
    // False (nothing stored) for a phrase of at most one character after trimming.
    Q_INVOKABLE bool submitCustomPhrase(const QString &text);
    // What signing out now would lose, for the confirmation: empty when nothing waits.
    Q_INVOKABLE QString unsentWarning() const;
    Q_INVOKABLE void logout();
    Q_INVOKABLE void deleteAccount();
    Q_INVOKABLE void reloadPermissions();

    // The pages the settings rows open, each pushed above the settings.
    Q_INVOKABLE void openKyc() { push(QStringLiteral("/dashboard/kyc")); }
    Q_INVOKABLE void openOrganizations() { push(QStringLiteral("/dashboard/organization")); }
    Q_INVOKABLE void openSessions() { push(QStringLiteral("/dashboard/sessions")); }
    Q_INVOKABLE void openTrustedDevices() { push(QStringLiteral("/dashboard/settings/devices")); }
    Q_INVOKABLE void openMail() { push(QStringLiteral("/mail")); }
    Q_INVOKABLE void openMailAppPasswords() { push(QStringLiteral("/mail/app-passwords")); }
    Q_INVOKABLE void openWallet() { push(QStringLiteral("/dashboard/billing/wallet")); }
    Q_INVOKABLE void openAiToggles() { push(QStringLiteral("/dashboard/settings/ai-toggles")); }
    Q_INVOKABLE void openWallpapers() { push(QStringLiteral("/dashboard/settings/wallpaper")); }

    const SettingsEnvironment &environment() const { return m_env; }

signals:
    void changed();
    void snackBar(const QString &text, bool isError);

private:
    QCoro::Task<> loadSettings();
    QCoro::Task<> loadPermissions();
    QCoro::Task<> togglePermissionTask(QString which);
    QCoro::Task<> togglePinTask(bool on);
    QCoro::Task<> deleteAccountTask();
    void onAuthState();
    void applyPhrase(const QString &phrase);
    void push(const QString &location);
    const SettingsEnvironment &env() const { return m_env; }
    QString pick(const char *russian, const char *english) const
    {
        return russianCard() ? QString::fromUtf8(russian) : QString::fromUtf8(english);
    }

    SettingsEnvironment m_env;
    std::unique_ptr<OwnerVoiceTileModel> m_ownerVoice;
    bool m_biometricEnabled = false;
    bool m_biometricAvailable = false;
    bool m_pinEnabled = false;
    QString m_languageCode;
    QString m_themeMode = QStringLiteral("dark");
    QString m_versionText;
    bool m_notifications = false;
    bool m_microphone = false;
    bool m_camera = false;
    bool m_location = false;
    bool m_wakeWordEnabled = false;
    bool m_settingsLoaded = false;
    bool m_permissionsLoaded = false;
};

} // namespace orvel
