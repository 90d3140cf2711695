#pragma once

#include <QString>
#include <optional>

namespace orvel {

// The first web address in a text: a piece starting with "http://" or "https://" (lower case
// only) up to the next whitespace or the end. None when there is none.
std::optional<QString> findWebAddress(const QString &text);

// The badge of a file row: the part after the last "." of the name (the whole name when it has
// none), upper-cased and cut to 4 characters; "FILE" without a name.
QString extensionBadge(const std::optional<QString> &fileName);

// Whether an address from service data may be loaded or opened: http and https only.
bool isWebAddress(const QString &address);

// The address itself when it is a web address, else "" (what the views load).
QString webAddressOrEmpty(const std::optional<QString> &address);

// A summary text for a row: whole up to `limit` characters, else its first `limit` and "...".
QString shortened(const QString &text, int limit);

} // namespace orvel
