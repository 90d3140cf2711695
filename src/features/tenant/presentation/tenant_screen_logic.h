#pragma once

#include "features/tenant/domain/tenant_entities.h"

#include <QColor>
#include <QString>
#include <utility>

namespace orvel {

class AppLocalizations;

// What the organisation screens show, worked out without a window.

// The avatar's gradient pair: the first UTF-16 unit of the id modulo 6 (pair 0 for an empty
// id), and its letter: the name's first character in upper case, "?" for an empty name.
int orgAvatarPair(const QString &tenantId);
std::pair<QColor, QColor> orgAvatarColours(int pair);
QString orgAvatarLetter(const QString &name);

// A member's name from the present, non-empty names, else the e-mail; the avatar letter is
// the e-mail's first character in upper case, "?" when the e-mail is empty.
QString memberDisplayName(const TenantMemberEntity &member);
QString memberCallName(const TenantMemberEntity &member); // names only, may be empty
QString memberAvatarLetter(const TenantMemberEntity &member);
// The id the service addresses a member by: its user id when set, else the membership id.
QString memberKey(const TenantMemberEntity &member);

QString tenantRoleLabel(const AppLocalizations &texts, TenantRole role);
// The list's status pill ("No KYB" for none) and the detail's (its "Unverified").
QString kybListLabel(const AppLocalizations &texts, KybStatus status);
QString kybDetailLabel(const AppLocalizations &texts, KybStatus status);
QString kybDetailDescription(const AppLocalizations &texts, KybStatus status);
QString kybIcon(KybStatus status);

// What the signed-in user may do in an organisation. The service decides; these only choose
// which controls are drawn.
struct OrgControls
{
    bool manage = false;   // edit, "+ Invite", role menus (owner or admin)
    bool startKyb = false; // owner, status none or rejected
    bool operator==(const OrgControls &) const = default;
};
OrgControls orgControls(const std::optional<TenantRole> &myRole, KybStatus status);
// Whether a member's role is a menu (a manager, and the member is not the owner).
bool memberRoleIsMenu(bool manage, TenantRole memberRole);

// The create and edit sheets' body: "name" trimmed, then "email", "website", "legalAddress"
// when their trimmed text is not empty; nullopt when the trimmed name is empty.
std::optional<Json> orgFields(const QString &name, const QString &email, const QString &website,
                              const QString &legalAddress);
// The invitation's address: trimmed; nullopt without an at sign.
std::optional<QString> inviteAddress(const QString &typed);

} // namespace orvel
