/*
 * Checks the sign-in and registration forms and passes good input to the shared AuthBloc as
 * events. A submit returns at once; the outcome comes back later as a bloc state, which the base
 * class hands to authStateChanged while the screen is in front. The field messages live in the
 * model and change together under errorsChanged, while the loading flag is read straight from the
 * bloc and not kept here.
 */
#include "login_screen_models.h"

#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/secure_storage.h"
#include "features/auth/data/auth_models.h"
#include "features/auth/presentation/auth_bloc.h"
#include "l10n/localization.h"

#include <QRegularExpression>

namespace orvel {

namespace {

const AppLocalizations &currentTexts()
{
    return Localization::instance().current();
}

// Text of blanks alone counts as not given: "  " becomes nullopt, " Ann " becomes "Ann".
std::optional<QString> trimmedOrAbsent(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

namespace FieldRules {

QString email(const QString &text)
{
    if (text.isEmpty())
        return currentTexts().emailRequired();
    // The text is tested untrimmed, so a field holding only blanks gets the invalid message and
    // not the required one.
    if (!text.contains(u'@'))
        return currentTexts().emailInvalid();
    return {};
}

QString password(const QString &text)
{
    if (text.isEmpty())
        return currentTexts().passwordRequired();
    // Seven characters fail and eight pass. Blanks count, as nothing is trimmed here or on
    // sending.
    if (text.size() < 8)
        return currentTexts().passwordMinLength();
    return {};
}

QString username(const QString &text)
{
    // Static, so the pattern is built once and not at each submit.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]+$"));
    if (text.isEmpty())
        return {};
    // Lengths 3 to 30 pass. Length is tested before the characters, so "a!" is reported as too
    // short, not as invalid.
    if (text.size() < 3)
        return currentTexts().usernameMinLength();
    if (text.size() > 30)
        return currentTexts().usernameMaxLength();
    if (!pattern.match(text).hasMatch())
        return currentTexts().usernameInvalid();
    return {};
}

} // namespace FieldRules

// --- login ------------------------------------------------------------------------------------

bool LoginScreenModel::isLoading() const
{
    return auth() && auth()->isLoading();
}

// The loading property has no store of its own, so each bloc state change is passed on as its
// notify signal. The extra emit at the end makes views read the value afresh now that the bloc is
// attached.
void LoginScreenModel::started()
{
    if (auth())
        connect(auth(), &AuthBloc::stateChanged, this, &LoginScreenModel::loadingChanged);
    emit loadingChanged();
}

// Unfinished clean-up comes before the refused session: when both hold, only the clean-up text is
// answered.
QString LoginScreenModel::notice() const
{
    // Said for as long as it is so: after the sign-out itself and at every start until a
    // later clean-up finishes.
    if (const SignOutCleanup *signOut = services().signOut; signOut && signOut->isUnfinished()) {
        QString text = resolve(signOut->failedOnFullDisk() ? SessionNotStoredError::kDataLeftDiskFull
                                                           : SessionNotStoredError::kDataLeft);
        // The sign-in was put out of reach by dropping the store's key, and with it went what
        // the device kept there for itself.
        if (services().secure && services().secure->storage().deviceEntriesLost())
            text += u'\n' + Localization::instance().current().signOutDeviceSettingsLost();
        return text;
    }
    if (arguments().value(QStringLiteral("reason")).toString() == u"sessionRefused")
        return Localization::instance().current().loginSessionRefused();
    return {};
}

bool LoginScreenModel::submit(const QString &email, const QString &password)
{
    // One sign-in at a time, however it is asked for.
    if (!auth() || isLoading())
        return false;
    // Both fields are checked before either can stop the submit, so the user sees both messages at
    // once. The signal goes out on success too, which clears messages from an earlier try.
    m_emailError = FieldRules::email(email);
    m_passwordError = FieldRules::password(password);
    emit errorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty())
        return false;
    // Only the email is trimmed; blanks in a password may be part of it.
    auth()->add(LoginSubmitted{email.trimmed(), password});
    return true;
}

// The bloc is not null here, because the base class calls this only from a connection made on an
// existing bloc. States not named below need no answer from this screen.
void LoginScreenModel::authStateChanged()
{
    const AuthState &state = auth()->state();
    if (std::holds_alternative<AuthSuccess>(state)) {
        postLogin();
    } else if (const auto *s = std::get_if<AuthRequires2FA>(&state)) {
        // Pushed, not gone to, so the login screen stays beneath. The token travels in the page's
        // arguments.
        push(QStringLiteral("/auth/2fa"), {{QStringLiteral("email"), s->email},
                                           {QStringLiteral("challengeToken"), s->challengeToken}});
    } else if (const auto *s = std::get_if<AuthRequiresDeviceApproval>(&state)) {
        openDeviceApproval(*s);
    } else if (const auto *s = std::get_if<AuthFailure>(&state)) {
        emit snackBar(resolve(s->message), true);
    }
}

// --- registration -----------------------------------------------------------------------------

bool RegisterScreenModel::isLoading() const
{
    return auth() && auth()->isLoading();
}

void RegisterScreenModel::started()
{
    if (auth())
        connect(auth(), &AuthBloc::stateChanged, this, &RegisterScreenModel::loadingChanged);
    emit loadingChanged();
}

bool RegisterScreenModel::submit(const QString &email, const QString &password,
                                 const QString &firstName, const QString &lastName,
                                 const QString &username)
{
    // A second tap while a request runs is dropped before the messages are touched.
    if (!auth() || isLoading())
        return false;
    m_emailError = FieldRules::email(email);
    m_passwordError = FieldRules::password(password);
    m_usernameError = FieldRules::username(username);
    emit errorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty() || !m_usernameError.isEmpty())
        return false;
    // Empty optional fields are sent as absent, not as empty strings. A username with a space has
    // already failed the pattern.
    auth()->add(RegisterSubmitted{email.trimmed(), password, trimmedOrAbsent(firstName),
                                  trimmedOrAbsent(lastName), trimmedOrAbsent(username)});
    return true;
}

void RegisterScreenModel::authStateChanged()
{
    const AuthState &state = auth()->state();
    if (std::holds_alternative<AuthSuccess>(state))
        postLogin();
    else if (const auto *s = std::get_if<AuthFailure>(&state))
        emit snackBar(resolve(s->message), true);
}

} // namespace orvel
