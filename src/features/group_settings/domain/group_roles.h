#pragma once

#include <QString>

namespace orvel {

namespace group_role {
inline constexpr QStringView kOwner = u"OWNER";
inline constexpr QStringView kAdmin = u"ADMIN";
inline constexpr QStringView kMember = u"MEMBER";
} // namespace group_role

// What the viewer may do with one member row. Roles are compared exactly; an unknown role is
// neither owner, admin nor member.
struct MemberActions
{
    // The row opens the member's profile (never the viewer's own row).
    bool opensProfile = false;
    // The row has the more button and its change-role sheet.
    bool canManage = false;
    // Offers of the change-role sheet, in its order; remove comes with every sheet.
    bool makeAdmin = false;
    bool makeMember = false;
    bool remove = false;

    bool operator==(const MemberActions &) const = default;
};

// Who may manage whom: from the viewer's role, the member's role and whether the member is
// the viewer. Nobody is made owner here and the owner is neither demoted nor removed.
MemberActions memberActions(const QString &viewerRole, const QString &memberRole, bool isViewer);

// Whether a role may change a group's settings and manage its members.
bool isPrivilegedRole(const QString &role);

// The role colour (a fixed table; unknown roles grey).
QString roleColor(const QString &role);

} // namespace orvel
