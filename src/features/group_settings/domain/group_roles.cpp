/*
 * Derives from two exact role texts what a viewer may do with a member, and gives each role its
 * colour.
 */
#include "features/group_settings/domain/group_roles.h"

namespace orvel {

bool isPrivilegedRole(const QString &role)
{
    return role == group_role::kOwner || role == group_role::kAdmin;
}

MemberActions memberActions(const QString &viewerRole, const QString &memberRole, bool isViewer)
{
    MemberActions a;
    a.opensProfile = !isViewer;
    a.canManage = isPrivilegedRole(viewerRole) && !isViewer && memberRole != group_role::kOwner;
    if (!a.canManage)
        return a;
    // An admin looking at a plain member gets neither role offer, just remove; for an unknown role
    // makeMember is offered as well.
    a.makeAdmin = viewerRole == group_role::kOwner && memberRole != group_role::kAdmin;
    a.makeMember = memberRole != group_role::kMember;
    a.remove = true;
    return a;
}

QString roleColor(const QString &role)
{
    if (role == group_role::kOwner)
        return QStringLiteral("#FFC107");
    if (role == group_role::kAdmin)
        return QStringLiteral("#2196F3");
    return QStringLiteral("#9E9E9E");
}

} // namespace orvel
