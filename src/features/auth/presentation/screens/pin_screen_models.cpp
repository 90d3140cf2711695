/*
 * Collects PIN digits on a shared keypad and hands a full PIN to the screen's own complete()
 * coroutine, either to set a PIN or to unlock with one. The keypad owns the digits, the error and
 * the busy state, and both screens change them through clearEntry, setError and setBusy. Work that
 * waits runs detached, so a coroutine here holds a QPointer to its model and tests it after a wait
 * before touching members. Entry by PIN and by biometrics meet in unlocked(), and the last allowed
 * wrong PIN leads to signOut().
 */
#include "pin_screen_models.h"

#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/pin_hasher.h"
#include "core/utils/run_detached.h"
#include "features/auth/presentation/auth_bloc.h"
#include "l10n/app_localizations.h"

namespace orvel {

// --- keypad -----------------------------------------------------------------------------------

PinPadModel::PinPadModel(QObject *parent) : SignInScreenModel(parent) {}

// A timer still waiting is cancelled, so the clock does not keep a callback for a model that is
// gone.
PinPadModel::~PinPadModel()
{
    if (m_pending)
        clock().cancel(m_pending);
}

void PinPadModel::addDigit(const QString &digit)
{
    // The size test stands before digit[0], which must not be read from an empty string. A fifth
    // digit is refused by the length test, even during the pause when the pad is not yet busy.
    if (isBusy() || m_digits.size() >= kLength || digit.size() != 1 || digit[0] < u'0' ||
        digit[0] > u'9')
        return;
    m_digits += digit;
    m_error.clear();
    if (m_digits.size() == kLength) {
        QPointer<PinPadModel> self(this);
        // The pause leaves the pad free, so deleteDigit can still cancel the completion. The id is
        // kept for that and for the destructor.
        m_pending = clock().schedule(kPauseMs, [self] {
            if (self)
                self->runCompletion();
        });
    }
    emit changed();
}

void PinPadModel::deleteDigit()
{
    if (isBusy() || m_digits.isEmpty())
        return;
    // A digit taken back during the pause: the PIN is not complete any more.
    if (m_pending) {
        clock().cancel(m_pending);
        m_pending = 0;
    }
    m_digits.chop(1);
    m_error.clear();
    emit changed();
}

// Marks the pad busy for as long as complete() runs. m_checking is separate from m_busy, so a step
// that calls setBusy(true) keeps the pad locked after it returns.
void PinPadModel::runCompletion()
{
    m_pending = 0;
    if (m_digits.size() != kLength)
        return;
    m_checking = true;
    emit changed();
    QPointer<PinPadModel> self(this);
    // The lambda captures nothing and takes its data as parameters: those are moved into the
    // coroutine frame, while captures would die with the lambda when this method returns.
    auto run = [](QPointer<PinPadModel> self, QCoro::Task<> step) -> QCoro::Task<> {
        try {
            co_await std::move(step);
        } catch (...) {
            if (self)
                self->m_checking = false;
            // Passed on so that the failure ends in runDetached, under the label given there.
            throw;
        }
        if (self) {
            self->m_checking = false;
            emit self->changed();
        }
    };
    runDetached(run(self, complete(m_digits)), QStringLiteral("[Auth] PIN"));
}

void PinPadModel::clearEntry()
{
    m_digits.clear();
    emit changed();
}

// Leaves the digits alone, so callers clear the entry themselves. The message lasts until the next
// digit is added or deleted.
void PinPadModel::setError(const QString &error)
{
    m_error = error;
    emit changed();
}

void PinPadModel::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

// --- set-up -----------------------------------------------------------------------------------

QCoro::Task<> PinSetupModel::complete(QString pin)
{
    QPointer<PinSetupModel> self(this);
    // An empty m_first means this is the first round. Typing 1234 stores it and empties the pad;
    // the second 1234 then goes on to hashing.
    if (!m_first) {
        m_first = pin;
        clearEntry();
        co_return;
    }
    if (*m_first != pin) {
        // After a mismatch both rounds start over, since either entry may be the mistyped one.
        m_first.reset();
        clearEntry();
        setError(texts().pinMismatch());
        co_return;
    }
    QString failure;
    try {
        const QString hash = co_await PinHasher::hash(pin);
        // The page may have closed during the hashing; then nothing is stored.
        if (!self)
            co_return;
        SecureStorageService *secure = services().secure;
        if (!secure)
            throw std::runtime_error("no secure store");
        // The hash is saved before the switch is turned on. If saving throws, the switch is not
        // reached, so no PIN is demanded without a hash to check it against.
        secure->savePinHash(hash);
        secure->setPinEnabled();
    } catch (const std::exception &) {
        failure = AuthBloc::kGeneralError;
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_first.reset();
        clearEntry();
        emit snackBar(resolve(failure), true);
        co_return;
    }
    emit snackBar(texts().pinSet(), false);
    pop();
}

// --- entry ------------------------------------------------------------------------------------

void PinEntryModel::started()
{
    runDetached(checkBiometrics(), QStringLiteral("[Auth] biometrics"));
}

// Asks the platform only when the user's stored setting allows biometrics. Any exception counts as
// not available, which leaves the PIN as the way in. When available, the prompt opens at once
// without a tap.
QCoro::Task<> PinEntryModel::checkBiometrics()
{
    QPointer<PinEntryModel> self(this);
    BiometricAuthPlatform *platform = services().biometrics;
    bool available = false;
    try {
        if (!platform || !services().secure || !services().secure->isBiometricEnabled())
            co_return;
        const bool canCheck = co_await platform->canCheckBiometrics();
        if (!self)
            co_return;
        if (canCheck) {
            const QList<BiometricKind> kinds = co_await platform->getAvailableBiometrics();
            available = !kinds.isEmpty();
        }
    } catch (const std::exception &) {
        available = false;
    }
    if (!self)
        co_return;
    m_biometricAvailable = available;
    emit changed();
    if (available)
        co_await promptBiometric();
}

void PinEntryModel::authenticateBiometric()
{
    if (m_biometricAvailable && !isBusy())
        runDetached(promptBiometric(), QStringLiteral("[Auth] biometrics"));
}

QCoro::Task<> PinEntryModel::promptBiometric()
{
    QPointer<PinEntryModel> self(this);
    bool passed = false;
    try {
        BiometricAuthPlatform *platform = services().biometrics;
        if (platform)
            passed = co_await platform->authenticate(texts().biometricLoginReason());
    } catch (const std::exception &) {
        passed = false;
    }
    // The prompt may stay open while a PIN is typed. If a PIN check or sign-out is running by the
    // time it passes, the result is dropped, so the two ways in do not both navigate.
    if (self && passed && !isBusy())
        unlocked();
}

void PinEntryModel::unlocked()
{
    if (services().lock)
        services().lock->unlock();
    postLogin();
}

QCoro::Task<> PinEntryModel::complete(QString pin)
{
    QPointer<PinEntryModel> self(this);
    SecureStorageService *secure = services().secure;
    QString stored;
    try {
        if (secure)
            stored = secure->getPinHash().value_or(QString());
    } catch (const std::exception &) {
        // Unreadable counts as missing: every PIN is wrong.
    }
    const bool matches = co_await PinHasher::verify(pin, stored);
    if (!self)
        co_return;
    if (matches) {
        try {
            if (secure)
                secure->resetPinAttempts();
        } catch (const std::exception &) {
        }
        // A successful entry is the moment to renew an old hash, because only then is the right
        // PIN at hand in plain form.
        if (PinHasher::needsRehash(stored)) {
            try {
                const QString fresh = co_await PinHasher::hash(pin);
                if (secure)
                    secure->savePinHash(fresh);
            } catch (const std::exception &) {
                // The legacy hash stays and is replaced at the next success.
            }
            if (!self)
                co_return;
        }
        // Stays busy: the screen is on its way out.
        setBusy(true);
        unlocked();
        co_return;
    }
    // Starts at the limit, so without a store the first wrong PIN already signs out.
    int count = kMaxAttempts;
    try {
        if (secure)
            count = secure->incrementPinAttempts();
    } catch (const std::exception &) {
        // A count that cannot be kept cannot limit the guesses either.
        count = kMaxAttempts;
    }
    // With the limit at 5, counts 1 to 4 clear the pad and show the error; 5 falls through to the
    // sign-out.
    if (count < kMaxAttempts) {
        clearEntry();
        setError(texts().pinIncorrect());
        co_return;
    }
    signOut();
}

void PinEntryModel::signOut()
{
    clearEntry();
    setBusy(true);
    // Set before the event is added, so the logged-out state is recognised whenever it arrives.
    m_signingOut = true;
    if (auth()) {
        // A full sign-out: the service forgets the session and nothing of the account stays.
        auth()->add(LogoutRequested{});
        return;
    }
    try {
        // Without a bloc nobody answers a logout event, so the tokens and the PIN are cleared here
        // and the screen moves on directly.
        if (SecureStorageService *secure = services().secure) {
            secure->clearTokens();
            secure->clearPin();
        }
    } catch (const std::exception &) {
    }
    go(QStringLiteral("/auth/login"));
}

void PinEntryModel::authStateChanged()
{
    // Only a logout begun by this screen moves it; the flag filters out others.
    if (m_signingOut && std::holds_alternative<AuthLoggedOut>(auth()->state()))
        go(QStringLiteral("/auth/login"));
}

} // namespace orvel
