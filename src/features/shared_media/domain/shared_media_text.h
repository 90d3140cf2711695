#pragma once

#include <QDateTime>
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

// A file size: "n B" below 1024, then KB and MB with one decimal ("1.5 KB").
QString formatFileSize(qint64 bytes);

// The day an item was sent, "dd.MM.yy", in the offset the service wrote it with; "" without.
QString sentDayLabel(const std::optional<QDateTime> &sentAt);

// The last part of a name after any "/" or "\" (a name from outside data is never a path).
QString lastPathComponent(const QString &name);

} // namespace orvel
