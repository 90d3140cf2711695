/*
 * Converts organisations and their members between JSON and entities, and gives them text and hash
 * forms. An object from the service goes through reshapeTenant(), which rewrites it to the
 * record's key names and hands it to TenantEntity::fromJson(); toJson() writes those same names.
 * Role and verification texts come from two tables indexed by the enum's number. An unknown role
 * or state is an error and is not replaced by a default.
 */
#include "tenant_entities.h"

#include "features/shared/record_lists.h"

#include <QHashFunctions>

namespace orvel {

using namespace record;

namespace {

// Missing and null both give no role. Anything else has to be one of the four texts exactly:
// "owner" in small letters fails, as does a number.
std::optional<TenantRole> optionalRole(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto role = v->is_string() ? tenantRoleFromText(toQString(v->get<std::string>()))
                                     : std::nullopt;
    if (!role)
        fail(record, key, "OWNER, ADMIN, OPERATOR or VIEWER", v);
    return role;
}

// Both tables follow the order of their enum, since the enum's number is the index: Operator is 2
// and gives "OPERATOR", KybStatus::None is 0 and gives "UNVERIFIED". A new value needs its text
// here at the same position, and the search loops, which count to 4, must grow with it.
const char *const kRoleTexts[] = {"OWNER", "ADMIN", "OPERATOR", "VIEWER"};
const char *const kKybTexts[] = {"UNVERIFIED", "PENDING", "VERIFIED", "REJECTED"};

} // namespace

QString tenantRoleText(TenantRole role)
{
    return QString::fromLatin1(kRoleTexts[int(role)]);
}

std::optional<TenantRole> tenantRoleFromText(const QString &text)
{
    for (int i = 0; i < 4; ++i) {
        if (text == QLatin1String(kRoleTexts[i]))
            return TenantRole(i);
    }
    return std::nullopt;
}

const QList<TenantRole> &allTenantRoles()
{
    // A list of its own, apart from the text table, so a new role has to be added here too.
    static const QList<TenantRole> roles{TenantRole::Owner, TenantRole::Admin,
                                         TenantRole::Operator, TenantRole::Viewer};
    return roles;
}

QString kybStatusText(KybStatus status)
{
    return QString::fromLatin1(kKybTexts[int(status)]);
}

TenantMemberEntity TenantMemberEntity::fromJson(const Json &json)
{
    const char *r = "TenantMemberEntity";
    object(json, r);
    TenantMemberEntity m;
    m.id = text(json, r, "id");
    m.email = text(json, r, "email");
    m.firstName = optionalText(json, r, "firstName");
    m.lastName = optionalText(json, r, "lastName");
    const auto role = optionalRole(json, r, "role");
    // optionalRole() lets a missing or null role pass, but a membership must have one, so that
    // case fails here.
    if (!role)
        fail(r, "role", "OWNER, ADMIN, OPERATOR or VIEWER", find(json, "role"));
    m.role = *role;
    m.userId = optionalText(json, r, "userId");
    return m;
}

Json TenantMemberEntity::toJson() const
{
    // Absent optional fields are written as null and not left out; fromJson() reads null back as
    // absent.
    return Json{{"id", toStd(id)},
                {"email", toStd(email)},
                {"firstName", orNull(firstName)},
                {"lastName", orNull(lastName)},
                {"role", toStd(tenantRoleText(role))},
                {"userId", orNull(userId)}};
}

QString TenantMemberEntity::toString() const
{
    return textForm("TenantMemberEntity", {{"id", id},
                                           {"email", email},
                                           {"firstName", show(firstName)},
                                           {"lastName", show(lastName)},
                                           {"role", tenantRoleText(role)},
                                           {"userId", show(userId)}});
}

TenantEntity TenantEntity::fromJson(const Json &json)
{
    const char *r = "TenantEntity";
    object(json, r);
    TenantEntity t;
    t.id = text(json, r, "id");
    t.name = text(json, r, "name");
    t.description = optionalText(json, r, "description");
    t.logoUrl = optionalText(json, r, "logoUrl");
    t.website = optionalText(json, r, "website");
    t.email = optionalText(json, r, "email");
    t.phone = optionalText(json, r, "phone");
    t.address = optionalText(json, r, "address");
    // A missing or null state keeps the default, None. A text is looked up by position: "PENDING"
    // matches at 1 and becomes KybStatus(1), Pending. A value that is no text leaves `known` false
    // and fails like an unknown one.
    if (const Json *v = find(json, "kybStatus"); v && !v->is_null()) {
        bool known = false;
        if (v->is_string()) {
            const QString s = toQString(v->get<std::string>());
            for (int i = 0; i < 4 && !known; ++i) {
                if (s == QLatin1String(kKybTexts[i])) {
                    t.kybStatus = KybStatus(i);
                    known = true;
                }
            }
        }
        if (!known)
            fail(r, "kybStatus", "UNVERIFIED, PENDING, VERIFIED or REJECTED", v);
    }
    t.myRole = optionalRole(json, r, "myRole");
    t.members = list<TenantMemberEntity>(json, r, "members", &TenantMemberEntity::fromJson);
    return t;
}

Json TenantEntity::toJson() const
{
    // A missing role is written as null. Both branches are wrapped in Json because the conditional
    // needs one common type.
    return Json{{"id", toStd(id)},
                {"name", toStd(name)},
                {"description", orNull(description)},
                {"logoUrl", orNull(logoUrl)},
                {"website", orNull(website)},
                {"email", orNull(email)},
                {"phone", orNull(phone)},
                {"address", orNull(address)},
                {"kybStatus", toStd(kybStatusText(kybStatus))},
                {"myRole", myRole ? Json(toStd(tenantRoleText(*myRole))) : Json(nullptr)},
                {"members", arrayOf(members)}};
}

QString TenantEntity::toString() const
{
    return textForm("TenantEntity",
                    {{"id", id},
                     {"name", name},
                     {"description", show(description)},
                     {"logoUrl", show(logoUrl)},
                     {"website", show(website)},
                     {"email", show(email)},
                     {"phone", show(phone)},
                     {"address", show(address)},
                     {"kybStatus", kybStatusText(kybStatus)},
                     {"myRole", myRole ? tenantRoleText(*myRole) : QStringLiteral("null")},
                     {"members", show(members)}});
}

// Each step's hash is the seed of the next, so the same text in firstName and in lastName counts
// differently. Every field that == compares goes in; a field added to the struct can be left out
// here without breaking the rule that equal values hash equally, but must not be hashed if ==
// ignores it.
size_t qHash(const TenantMemberEntity &m, size_t seed)
{
    size_t h = qHashMulti(seed, m.id, m.email, int(m.role));
    for (const auto *field : {&m.firstName, &m.lastName, &m.userId})
        h = hashOf(*field, h);
    return h;
}

size_t qHash(const TenantEntity &t, size_t seed)
{
    // No role counts as -1, since 0 is already Owner.
    size_t h = qHashMulti(seed, t.id, t.name, int(t.kybStatus), t.myRole ? int(*t.myRole) : -1);
    for (const auto *field :
         {&t.description, &t.logoUrl, &t.website, &t.email, &t.phone, &t.address})
        h = hashOf(*field, h);
    // Members are hashed in list order, which matches ==: the same members in another order make a
    // different organisation.
    for (const TenantMemberEntity &m : t.members)
        h = qHash(m, h);
    return h;
}

TenantEntity reshapeTenant(const Json &raw, const std::optional<QString> &currentUserId)
{
    object(raw, "TenantEntity");
    // Values are read from `raw` and written to this copy, so no rename can pick up the result of
    // an earlier one.
    Json out = raw;
    const auto valueOr = [](const Json &object, const char *key) {
        const auto it = object.find(key);
        return it == object.end() ? Json(nullptr) : *it;
    };
    // These three are overwritten even when the contact key is missing: an object with "email" but
    // no "contactEmail" ends up with a null email. Output of toJson() therefore belongs with
    // fromJson(); passing it through here would lose those fields.
    out["email"] = valueOr(raw, "contactEmail");
    out["phone"] = valueOr(raw, "contactPhone");
    out["address"] = valueOr(raw, "legalAddress");
    // contains() looks at the key alone, so a "myRole" that is present but null still keeps "role"
    // from being used.
    if (raw.contains("role") && !raw.contains("myRole"))
        out["myRole"] = raw["role"];
    // A "members" value that is not an array is left in place for fromJson() to judge.
    if (const auto members = raw.find("members"); members != raw.end() && members->is_array()) {
        Json list = Json::array();
        for (const Json &element : *members) {
            object(element, "TenantMemberEntity");
            Json member = element;
            const auto user = element.find("user");
            // A member without a nested "user" object keeps its own fields. With one, the user's
            // values replace them, even by null where the user lacks the key.
            if (user != element.end() && user->is_object()) {
                const Json email = valueOr(*user, "email");
                // The member's email is a required text, so null becomes "" here; otherwise one
                // user without an email would fail the whole organisation.
                member["email"] = email.is_null() ? Json("") : email;
                member["firstName"] = valueOr(*user, "firstName");
                member["lastName"] = valueOr(*user, "lastName");
                member["userId"] = valueOr(*user, "id");
                const Json userId = valueOr(*user, "id");
                // The role sits on the membership, not on the nested user, and wins over the one
                // taken from the top level. With current id "u7", a top-level "role" of "VIEWER"
                // and a member whose user id is "u7" and role "ADMIN", myRole ends as "ADMIN". If
                // several members match, the last one counts.
                if (currentUserId && userId.is_string() &&
                    toQString(userId.get<std::string>()) == *currentUserId)
                    out["myRole"] = valueOr(element, "role");
            }
            list.push_back(std::move(member));
        }
        out["members"] = std::move(list);
    }
    return TenantEntity::fromJson(out);
}

} // namespace orvel
