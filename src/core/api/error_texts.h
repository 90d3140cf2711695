#pragma once

#include <QString>

namespace orvel {

class AppLocalizations;

// The user text of an error or success key kept by a state holder (the message of an
// ApiException or a key of its own). "inviteSent:" and "verificationError:" carry their
// argument after the prefix; a key it does not know, a server sentence or an empty text comes
// back unchanged.
QString resolveErrorMessage(const AppLocalizations &texts, const QString &key);

} // namespace orvel
