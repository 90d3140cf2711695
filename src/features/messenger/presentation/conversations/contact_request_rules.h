#pragma once

#include "core/utils/json.h"
#include "features/messenger/domain/directory_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

class AppLocalizations;

// A person's full name: the non-empty parts among first and last name, joined with a space.
QString personFullName(const std::optional<QString> &firstName,
                       const std::optional<QString> &lastName);
QString personFullName(const UserSearchEntity &person);

// The pure rules of contact requests: which sent request blocks a search hit, when the next
// one may go, and how a request's status reads.
struct ContactRequestRules
{
    static constexpr qint64 kCooldownSecs = 3 * 3600;

    enum class Tone { Secondary, Accepted, Rejected };

    // A hit's name: full name, else "@" + nickname, else the e-mail.
    static QString displayName(const UserSearchEntity &hit);
    // The first sent record to `userId` whose status (none: "PENDING") is "PENDING".
    static std::optional<Json> pendingRequest(const QList<Json> &sent, const QString &userId);
    // When the cooldown of a record started: "createdAt", else "updatedAt"; none when neither
    // parses.
    static std::optional<QDateTime> startOf(const Json &record);
    // Whether a new request may go to a person with `pending` (or none) at `now`.
    static bool maySend(const std::optional<Json> &pending, const QDateTime &now);
    // Start plus the cooldown; none without a start.
    static std::optional<QDateTime> resendAt(const std::optional<Json> &pending);
    // "Следующий запрос через …" (fixed Russian), "" when no time is left or none given.
    static QString cooldownText(const std::optional<QDateTime> &resendAt, const QDateTime &now);
    // "PENDING", "ACCEPTED", "REJECTED" in the interface language; anything else unchanged.
    static QString statusText(const QString &status, const AppLocalizations &texts);
    static Tone statusTone(const QString &status);
};

} // namespace orvel
