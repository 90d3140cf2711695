/*
 * Turns a message key into text in the language of the given AppLocalizations. Keys that carry an
 * argument are matched by prefix first, then the whole key is looked up in a fixed table, and what
 * matches neither is returned as it came.
 */
#include "core/api/error_texts.h"

#include "l10n/app_localizations.h"

#include <QStringView>

namespace orvel {

QString resolveErrorMessage(const AppLocalizations &texts, const QString &key)
{
    static constexpr QStringView kInviteSent = u"inviteSent:";
    static constexpr QStringView kVerificationError = u"verificationError:";
    // The match is case-sensitive and guarantees that sliced() stays within the key.
    // "verificationError:expired" passes on "expired"; a bare prefix passes on an empty argument.
    if (key.startsWith(kInviteSent))
        return texts.inviteSent(key.sliced(kInviteSent.size()));
    if (key.startsWith(kVerificationError))
        return texts.verificationError(key.sliced(kVerificationError.size()));

    using Text = QString (AppLocalizations::*)() const;
    // The table holds pointers to methods, not finished texts, so each call reads the text from
    // the `texts` it was given. Only const methods without parameters fit; a text with an argument
    // needs a prefix branch above.
    struct Row
    {
        QStringView key;
        Text text;
    };
    // The method can't be derived from the key: "error.invalidCode" leads to authInvalidCode. A
    // new key needs its own row, or the user sees the key itself.
    static constexpr Row table[] = {
        {u"error.general", &AppLocalizations::errorGeneral},
        {u"error.timeout", &AppLocalizations::errorTimeout},
        {u"error.noConnection", &AppLocalizations::errorNoConnection},
        {u"error.serviceNotAnswering", &AppLocalizations::errorServiceNotAnswering},
        {u"error.signOutDataLeft", &AppLocalizations::errorSignOutDataLeft},
        {u"error.signOutDataLeftDiskFull", &AppLocalizations::errorSignOutDataLeftDiskFull},
        {u"error.signInNotStored", &AppLocalizations::errorSignInNotStored},
        {u"error.signInNotStoredDiskFull", &AppLocalizations::errorSignInNotStoredDiskFull},
        {u"error.invalidCode", &AppLocalizations::authInvalidCode},
        {u"error.failedToLoadProfile", &AppLocalizations::failedToLoadProfile},
        {u"error.failedToUpdateProfile", &AppLocalizations::failedToUpdateProfile},
        {u"error.failedToLoadKycStatus", &AppLocalizations::failedToLoadKyc},
        {u"error.failedToLoadKycData", &AppLocalizations::failedToLoadSumsubData},
        {u"error.failedToStartKyc", &AppLocalizations::failedToStartKyc},
        {u"error.failedToLoadOrgs", &AppLocalizations::failedToLoadOrgs},
        {u"error.failedToLoadOrg", &AppLocalizations::failedToLoadOrg},
        {u"error.failedToCreateOrg", &AppLocalizations::failedToCreateOrg},
        {u"success.orgUpdated", &AppLocalizations::orgUpdated},
        {u"error.failedToUpdateOrg", &AppLocalizations::failedToUpdateOrg},
        {u"error.failedToInvite", &AppLocalizations::failedToInvite},
        {u"success.roleChanged", &AppLocalizations::roleChanged},
        {u"error.failedToChangeRole", &AppLocalizations::failedToChangeRole},
        {u"success.memberRemoved", &AppLocalizations::memberRemoved},
        {u"error.failedToRemoveMember", &AppLocalizations::failedToRemoveMember},
        {u"error.failedToAcceptInvite", &AppLocalizations::failedToAcceptInvite},
        {u"error.failedToStartKyb", &AppLocalizations::failedToStartKyb},
        {u"error.failedToLoadSessions", &AppLocalizations::failedToLoadSessions},
        {u"error.failedToDeleteSession", &AppLocalizations::failedToDeleteSession},
    };
    // A linear search for an exact match; the first row wins, so a second row with the same key
    // would have no effect.
    for (const Row &row : table) {
        if (key == row.key)
            return (texts.*row.text)();
    }
    // Server sentences take this way out, so callers can pass any message without checking whether
    // it is a key.
    return key;
}

} // namespace orvel
