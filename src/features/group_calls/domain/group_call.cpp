/*
 * Prints and hashes the domain values of group calls. The hashes go through toString, which covers
 * every field, so equal values get equal hashes; a field added later belongs in the printed form
 * too if it should count.
 */
#include "group_call.h"

#include <QHash>
#include <QStringList>

namespace orvel {

namespace {

QString callPrinted(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}
QString callPrinted(const std::optional<IsoDateTime> &v)
{
    return v ? v->toIsoString() : QStringLiteral("null");
}

} // namespace

QString toString(GroupCallStatus status)
{
    // Indexed by the enumerator's number, so a state added to or moved in the enum needs the same
    // change here.
    static const char *names[] = {"lobby", "active", "ended"};
    return QStringLiteral("GroupCallStatus.") + QLatin1String(names[int(status)]);
}

QString toString(GroupCallInviteStatus status)
{
    static const char *names[] = {"calling", "joined", "declined", "timeout", "left"};
    return QStringLiteral("GroupCallInviteStatus.") + QLatin1String(names[int(status)]);
}

QString GroupCallInvite::toString() const
{
    // An absent avatar or time prints as null, and all values are filled in one pass, so a "%1"
    // inside a display name stays as it is.
    return QStringLiteral("GroupCallInvite(id: %1, userId: %2, displayName: %3, avatarUrl: %4, "
                          "status: %5, joinedAt: %6, leftAt: %7)")
        .arg(id, userId, displayName, callPrinted(avatarUrl), orvel::toString(status),
             callPrinted(joinedAt), callPrinted(leftAt));
}

QString GroupCall::toString() const
{
    QStringList parts;
    for (const GroupCallInvite &invite : invites)
        parts << invite.toString();
    return QStringLiteral("GroupCall(id: %1, livekitRoomName: %2, hostUserId: %3, "
                          "hostDisplayName: %4, hostAvatarUrl: %5, status: %6, startedAt: %7, "
                          "invites: [%8])")
        .arg(id, livekitRoomName, hostUserId, hostDisplayName, callPrinted(hostAvatarUrl),
             orvel::toString(status), startedAt.toIsoString(), parts.join(QStringLiteral(", ")));
}

size_t qHash(const GroupCallInvite &invite, size_t seed)
{
    return qHash(invite.toString(), seed);
}

size_t qHash(const GroupCall &call, size_t seed)
{
    // Takes in the invites in list order, so the same invites in another order normally hash
    // differently, in line with the memberwise equality.
    return qHash(call.toString(), seed);
}

} // namespace orvel
