#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class SecureStorage;

// Typed access to the encrypted store: tokens, user id, PIN entries, switches, settings and
// badge baselines, under the keys below. Switches are stored as "true"/"false" and are on only
// for exactly "true"; counts are decimal texts, read as 0 when absent or not a number.
// Failures of the store reach the caller, except for the two token reads, which answer
// nullopt (the caller then treats the user as signed out).
class SecureStorageService
{
public:
    static inline const QString kAccessToken = QStringLiteral("access_token");
    static inline const QString kRefreshToken = QStringLiteral("refresh_token");
    static inline const QString kUserId = QStringLiteral("user_id");
    static inline const QString kPinHash = QStringLiteral("pin_hash");
    static inline const QString kPinEnabled = QStringLiteral("pin_enabled");
    static inline const QString kPinFailedAttempts = QStringLiteral("pin_failed_attempts");
    static inline const QString kBiometricEnabled = QStringLiteral("biometric_enabled");
    static inline const QString kAppLanguage = QStringLiteral("app_language");
    static inline const QString kAppTheme = QStringLiteral("app_theme");
    static inline const QString kAppWallpaper = QStringLiteral("app_wallpaper");
    static inline const QString kOnboardingSeen = QStringLiteral("onboarding_seen");
    static inline const QString kMailSetupConfirmed = QStringLiteral("mail_setup_confirmed");
    static inline const QString kMailSetupDismissed = QStringLiteral("mail_setup_dismissed");
    static inline const QString kSeenCalendarInvites = QStringLiteral("seen_calendar_invites");
    static inline const QString kSeenMissedCalls = QStringLiteral("seen_missed_calls");
    // Raw keys of other parts of the client.
    static inline const QString kDeviceId = QStringLiteral("device_id");
    static inline const QString kOAuthPending = QStringLiteral("oauth_pending_v1");
    static inline const QString kOnboardingStepDesktop = QStringLiteral("onboarding_step_desktop");
    static inline const QString kSavedMigrated = QStringLiteral("saved_migrated_v1");
    static inline const QString kCallPeerVolume = QStringLiteral("call_peer_volume");

    explicit SecureStorageService(SecureStorage &storage);

    SecureStorage &storage() const { return m_storage; }

    // Raw access for keys without an accessor of their own.
    std::optional<QString> read(const QString &key) const;
    void write(const QString &key, const QString &value);

    // Both land together.
    void saveTokens(const QString &accessToken, const QString &refreshToken);
    std::optional<QString> getAccessToken() const;
    std::optional<QString> getRefreshToken() const;
    // Present and not empty; false when the store cannot be read.
    bool hasRefreshToken() const;
    // Ends the session and removes both. When the disk refuses the removal it throws, and the
    // tokens still read as absent for the rest of this run.
    void clearTokens();
    // clearTokens(), and when the disk refuses even that, the store's key is destroyed
    // instead (needs no room), so no later start or sign-in can use them; the device's own
    // settings are carried to the next store where the disk allows. Throws when neither worked.
    QCoro::Task<> endSessionTokens();
    // What the store keeps for the device rather than the account: it survives a sign-out.
    static QStringList deviceKeys();

    void saveUserId(const QString &id);
    std::optional<QString> getUserId() const;

    void savePinHash(const QString &hash);
    std::optional<QString> getPinHash() const;
    void setPinEnabled();
    bool isPinEnabled() const;
    int getPinAttempts() const;
    // Read and write with nothing in between, so overlapping callers never lose a count.
    int incrementPinAttempts();
    void resetPinAttempts();
    // Hash, switch and count go together.
    void clearPin();

    void setBiometricEnabled(bool enabled);
    bool isBiometricEnabled() const;

    void saveLanguage(const QString &code);
    std::optional<QString> getLanguage() const;
    void saveThemeMode(const QString &mode);
    std::optional<QString> getThemeMode() const;
    // nullopt removes the entry.
    void saveWallpaper(const std::optional<QString> &id);
    std::optional<QString> getWallpaper() const;

    void setOnboardingSeen();
    void clearOnboardingSeen();
    bool isOnboardingSeen() const;

    void setMailSetupConfirmed();
    void setMailSetupDismissed();
    bool isMailSetupConfirmed() const;
    bool isMailSetupDismissed() const;

    int getSeenCalendarInvites() const;
    void setSeenCalendarInvites(int count);
    int getSeenMissedCalls() const;
    void setSeenMissedCalls(int count);

private:
    bool isOn(const QString &key) const;
    int count(const QString &key) const;
    std::optional<QString> readOrNull(const QString &key) const;

    SecureStorage &m_storage;
};

} // namespace orvel
