#pragma once

// No X11 header may reach these units: X11 defines `None` as a macro.
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// A member's role, in menu order; written as "OWNER", "ADMIN", "OPERATOR", "VIEWER".
enum class TenantRole { Owner, Admin, Operator, Viewer };
// Business verification; None is written as "UNVERIFIED" ("NONE" is not accepted).
enum class KybStatus { None, Pending, Verified, Rejected };

QString tenantRoleText(TenantRole role);
std::optional<TenantRole> tenantRoleFromText(const QString &text);
QString kybStatusText(KybStatus status);
const QList<TenantRole> &allTenantRoles();

// One membership. fromJson() is strict: "id", "email" texts, "role" one of the four texts;
// optional texts are text or null, anything else fails with JsonFormatError.
struct TenantMemberEntity
{
    QString id; // the membership's id
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    TenantRole role = TenantRole::Viewer;
    std::optional<QString> userId;

    static TenantMemberEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const TenantMemberEntity &) const = default;
};

// One organisation, in the record's own key names (see reshapeTenant for the service's).
struct TenantEntity
{
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> logoUrl;
    std::optional<QString> website;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> address;
    KybStatus kybStatus = KybStatus::None;
    std::optional<TenantRole> myRole;
    QList<TenantMemberEntity> members;

    static TenantEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const TenantEntity &) const = default;
};

size_t qHash(const TenantMemberEntity &m, size_t seed = 0);
size_t qHash(const TenantEntity &t, size_t seed = 0);

// The service's organisation object in the record's shape: contact keys renamed, "role" as
// "myRole" when there is none, members' nested "user" data lifted, and with a current user id
// that user's member role as "myRole". Then parsed; throws JsonFormatError.
TenantEntity reshapeTenant(const Json &raw, const std::optional<QString> &currentUserId);

} // namespace orvel
