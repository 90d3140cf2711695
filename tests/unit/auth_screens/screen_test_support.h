/*
 * Gives the screen tests doubles for storage, biometrics and navigation. A test sets public fields
 * to choose what the doubles answer, passes them to the code under test, then reads other fields
 * to see what it did. The callbacks of the navigation log write into the log itself, so it has to
 * outlive the model that holds them.
 */
#pragma once

#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/storage/secure_storage.h"
#include "features/auth/presentation/screens/sign_in_screen_model.h"
#include "l10n/localization.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace orvel::test {

// An encrypted store in memory whose reads of chosen keys fail.
class MemoryStore final : public SecureStorage
{
public:
    QMap<QString, QString> values;
    QSet<QString> failingReads;

    QCoro::Task<> initialize() override { co_return; }
    bool isOpen() const override { return true; }
    std::optional<QString> read(const QString &key) const override
    {
        // The failing set is checked before the map, so a listed key throws even when it has a
        // value, while writing or removing it still works.
        if (failingReads.contains(key))
            throw SecureStorageError("store unreadable");
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void write(const QString &key, const QString &value) override { values[key] = value; }
    void remove(const QString &key) override { values.remove(key); }
    void apply(const std::vector<Change> &changes) override
    {
        // Changes run in order, so the last one for a key wins; a change without a value removes
        // the key.
        for (const Change &c : changes) {
            if (c.second)
                values[c.first] = *c.second;
            else
                values.remove(c.first);
        }
    }
    void deleteAll() override { values.clear(); }
};

// A biometric platform that answers as told.
class FakeBiometrics final : public BiometricAuthPlatform
{
public:
    bool canCheck = true;
    bool passes = true;
    QList<BiometricKind> kinds{BiometricKind::Fingerprint};
    QStringList reasons;

    QCoro::Task<bool> canCheckBiometrics() override { co_return canCheck; }
    QCoro::Task<bool> isDeviceSupported() override { co_return canCheck; }
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override { co_return kinds; }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        reasons << reason;
        co_return passes;
    }
};

// Where a screen sent the user, one line per move: "go /auth/login", "push /auth/2fa",
// "pop", "post-login".
struct NavigationLog
{
    QStringList moves;
    QList<QVariantMap> extras;
    bool front = true;
    bool poppable = false;

    SignInNavigation navigation()
    {
        // The lambdas read poppable and front when called, so a test can flip them after the model
        // is attached. They capture this, so the log must not be moved or copied while in use.
        SignInNavigation n;
        n.go = [this](const QString &location) { moves << QStringLiteral("go ") + location; };
        n.push = [this](const QString &location, const QVariantMap &extra) {
            moves << QStringLiteral("push ") + location;
            extras << extra;
        };
        n.pop = [this] { moves << QStringLiteral("pop"); };
        n.canPop = [this] { return poppable; };
        n.inFront = [this] { return front; };
        return n;
    }

    // Post-login navigation as a move of its own.
    std::function<QCoro::Task<>(QPointer<QObject>)> postLogin()
    {
        return [this](QPointer<QObject> caller) -> QCoro::Task<> {
            // A caller destroyed before this runs leaves a null pointer, and then no move is
            // logged.
            if (caller)
                moves << QStringLiteral("post-login");
            co_return;
        };
    }
};

// The screens' texts in English for the whole test.
inline void useEnglish()
{
    Localization::instance().setLocaleName(QStringLiteral("en"));
}

} // namespace orvel::test
