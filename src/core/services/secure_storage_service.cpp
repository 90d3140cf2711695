/*
 * Maps typed getters and setters onto text entries of one SecureStorage, which it refers to but
 * does not own. Nothing is cached here, so each getter asks the store again. Tokens take a
 * stricter path: clearTokens() withholds them before removing them, the token getters check that
 * mark before reading, and a release follows only after a successful write or removal.
 * endSessionTokens() builds on this and falls back to destroying the store's key.
 */
#include "secure_storage_service.h"

#include "core/storage/secure_storage.h"
#include "core/utils/logging.h"

namespace orvel {

namespace {
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
} // namespace

SecureStorageService::SecureStorageService(SecureStorage &storage) : m_storage(storage) {}

std::optional<QString> SecureStorageService::read(const QString &key) const
{
    return m_storage.read(key);
}

void SecureStorageService::write(const QString &key, const QString &value)
{
    m_storage.write(key, value);
}

bool SecureStorageService::isOn(const QString &key) const
{
    // An absent entry is nullopt and so compares unequal: off. So does other text, such as "TRUE"
    // or "1".
    return m_storage.read(key) == kTrue;
}

int SecureStorageService::count(const QString &key) const
{
    const auto text = m_storage.read(key);
    if (!text)
        return 0;
    bool ok = false;
    // The whole text must be a number within int: "12" gives 12, "-3" gives -3, while "12a" or an
    // overflowing number gives 0.
    const int value = text->toInt(&ok, 10);
    return ok ? value : 0;
}

std::optional<QString> SecureStorageService::readOrNull(const QString &key) const
{
    try {
        return m_storage.read(key);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void SecureStorageService::saveTokens(const QString &accessToken, const QString &refreshToken)
{
    // The release comes after the write: if apply() throws, tokens withheld by an earlier
    // clearTokens() stay withheld, and the old ones do not come back into use.
    m_storage.apply({{kAccessToken, accessToken}, {kRefreshToken, refreshToken}});
    m_storage.release(kAccessToken);
    m_storage.release(kRefreshToken);
}

std::optional<QString> SecureStorageService::getAccessToken() const
{
    // Asked before the read, because a refused removal can leave the old token in the store, where
    // a plain read would still find it.
    if (m_storage.isWithheld(kAccessToken))
        return std::nullopt;
    return readOrNull(kAccessToken);
}

std::optional<QString> SecureStorageService::getRefreshToken() const
{
    if (m_storage.isWithheld(kRefreshToken))
        return std::nullopt;
    return readOrNull(kRefreshToken);
}

bool SecureStorageService::hasRefreshToken() const
{
    // Goes through the getter, so a withheld token counts as absent too.
    const auto token = getRefreshToken();
    return token && !token->isEmpty();
}

void SecureStorageService::clearTokens()
{
    // Ends the session first, so that even a removal that fails ends what was begun for it
    // (a token renewal on its way). Withheld before the removal: when the disk refuses it
    // (and throws), this run still never sends them again.
    m_storage.endSession();
    m_storage.withhold(kAccessToken);
    m_storage.withhold(kRefreshToken);
    // A nullopt value means removal. If this throws, the two releases below are skipped, which is
    // what keeps the tokens withheld.
    m_storage.apply({{kAccessToken, std::nullopt}, {kRefreshToken, std::nullopt}});
    m_storage.release(kAccessToken);
    m_storage.release(kRefreshToken);
}

QCoro::Task<> SecureStorageService::endSessionTokens()
{
    // Carries the error text out of the handler, since C++ does not allow co_await inside a catch
    // block.
    QString refused;
    try {
        clearTokens();
        co_return;
    } catch (const std::exception &e) {
        refused = QString::fromUtf8(e.what());
    }
    // A database needs room even to delete; unlinking the key file does not (a keyring on the
    // same disk may well refuse too). Withheld meanwhile, the tokens are never sent again in
    // this run.
    qCWarning(lcSignOut).noquote() << "[SignOut] the tokens could not be removed (" + refused +
                                          "); the store's key goes instead";
    // Reached only when clearTokens() threw. The listed keys name the entries to carry over; an
    // exception from here goes on to the awaiting caller.
    co_await m_storage.destroyKey(deviceKeys());
}

QStringList SecureStorageService::deviceKeys()
{
    // Account entries such as the user id, the PIN entries and the badge counts are left out on
    // purpose; a new setting that should outlast a sign-out has to be added here.
    return {kAppLanguage,        kAppTheme,          kAppWallpaper,
            kDeviceId,           kMailSetupConfirmed, kMailSetupDismissed,
            kOnboardingStepDesktop, kSavedMigrated,  kCallPeerVolume};
}

void SecureStorageService::saveUserId(const QString &id)
{
    m_storage.write(kUserId, id);
}

std::optional<QString> SecureStorageService::getUserId() const
{
    // Unlike the token getters, this lets a store failure through, so nullopt here means no entry,
    // not an unreadable store.
    return m_storage.read(kUserId);
}

void SecureStorageService::savePinHash(const QString &hash)
{
    m_storage.write(kPinHash, hash);
}

std::optional<QString> SecureStorageService::getPinHash() const
{
    return m_storage.read(kPinHash);
}

void SecureStorageService::setPinEnabled()
{
    m_storage.write(kPinEnabled, kTrue);
}

bool SecureStorageService::isPinEnabled() const
{
    return isOn(kPinEnabled);
}

int SecureStorageService::getPinAttempts() const
{
    return count(kPinFailedAttempts);
}

int SecureStorageService::incrementPinAttempts()
{
    // With no entry the count is 0, so the first call stores "1" and returns 1; with "4" stored it
    // returns 5. If the write throws, the caller gets no number.
    const int next = getPinAttempts() + 1;
    m_storage.write(kPinFailedAttempts, QString::number(next));
    return next;
}

void SecureStorageService::resetPinAttempts()
{
    // Removing is enough, as count() reads an absent entry as 0.
    m_storage.remove(kPinFailedAttempts);
}

void SecureStorageService::clearPin()
{
    // One apply() instead of three removals, so that the switch is not left on without its hash.
    m_storage.apply({{kPinHash, std::nullopt},
                     {kPinEnabled, std::nullopt},
                     {kPinFailedAttempts, std::nullopt}});
}

void SecureStorageService::setBiometricEnabled(bool enabled)
{
    // Off is written as "false" here, not removed; isOn() reads both the same way.
    m_storage.write(kBiometricEnabled, enabled ? kTrue : kFalse);
}

bool SecureStorageService::isBiometricEnabled() const
{
    return isOn(kBiometricEnabled);
}

void SecureStorageService::saveLanguage(const QString &code)
{
    m_storage.write(kAppLanguage, code);
}

std::optional<QString> SecureStorageService::getLanguage() const
{
    return m_storage.read(kAppLanguage);
}

void SecureStorageService::saveThemeMode(const QString &mode)
{
    m_storage.write(kAppTheme, mode);
}

std::optional<QString> SecureStorageService::getThemeMode() const
{
    return m_storage.read(kAppTheme);
}

void SecureStorageService::saveWallpaper(const std::optional<QString> &id)
{
    // After a removal getWallpaper() answers nullopt, which keeps no choice distinct from a stored
    // id.
    if (id)
        m_storage.write(kAppWallpaper, *id);
    else
        m_storage.remove(kAppWallpaper);
}

std::optional<QString> SecureStorageService::getWallpaper() const
{
    return m_storage.read(kAppWallpaper);
}

void SecureStorageService::setOnboardingSeen()
{
    m_storage.write(kOnboardingSeen, kTrue);
}

void SecureStorageService::clearOnboardingSeen()
{
    m_storage.remove(kOnboardingSeen);
}

bool SecureStorageService::isOnboardingSeen() const
{
    return isOn(kOnboardingSeen);
}

void SecureStorageService::setMailSetupConfirmed()
{
    // Confirmed and dismissed are separate switches: setting one does not clear the other, so both
    // can be on. Both are among deviceKeys().
    m_storage.write(kMailSetupConfirmed, kTrue);
}

void SecureStorageService::setMailSetupDismissed()
{
    m_storage.write(kMailSetupDismissed, kTrue);
}

bool SecureStorageService::isMailSetupConfirmed() const
{
    return isOn(kMailSetupConfirmed);
}

bool SecureStorageService::isMailSetupDismissed() const
{
    return isOn(kMailSetupDismissed);
}

int SecureStorageService::getSeenCalendarInvites() const
{
    return count(kSeenCalendarInvites);
}

void SecureStorageService::setSeenCalendarInvites(int value)
{
    // Replaces the stored baseline, even with a lower one; the decimal text is what count() parses
    // back.
    m_storage.write(kSeenCalendarInvites, QString::number(value));
}

int SecureStorageService::getSeenMissedCalls() const
{
    return count(kSeenMissedCalls);
}

void SecureStorageService::setSeenMissedCalls(int value)
{
    m_storage.write(kSeenMissedCalls, QString::number(value));
}

} // namespace orvel
