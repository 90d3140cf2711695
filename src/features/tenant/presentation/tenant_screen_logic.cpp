/*
 * Works out the texts, colours, icons, permissions and request bodies of the organisation screens
 * from plain values. The functions keep no changing state, send nothing and take the translations
 * as a parameter, so the same input gives the same answer. The view models call them for display
 * roles and use orgFields() and inviteAddress() to check input before an event is sent.
 */
#include "tenant_screen_logic.h"

#include "l10n/app_localizations.h"

#include <QStringList>

namespace orvel {

int orgAvatarPair(const QString &tenantId)
{
    // The same id gives the same colours on each run. An id starting with "a" (97) gives 97 % 6 =
    // 1, the violet pair.
    return tenantId.isEmpty() ? 0 : int(tenantId.at(0).unicode() % 6);
}

std::pair<QColor, QColor> orgAvatarColours(int pair)
{
    static const std::pair<QRgb, QRgb> pairs[6] = {
        {0x2563EB, 0x1E40AF}, {0x7C3AED, 0x5B21B6}, {0x059669, 0x065F46},
        {0xD97706, 0xB45309}, {0xDC2626, 0x991B1B}, {0x0891B2, 0x0E7490},
    };
    // Out-of-range pairs are clamped, not wrapped: -1 reads entry 0 and 9 reads entry 5. The bound
    // has to follow the table's size and the modulus in orgAvatarPair().
    const auto &p = pairs[qBound(0, pair, 5)];
    return {QColor(p.first), QColor(p.second)};
}

QString orgAvatarLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QString memberCallName(const TenantMemberEntity &member)
{
    QStringList parts;
    // Each name is optional, so it is tested for presence and then for text. Joining only what is
    // left avoids a stray space: a last name "Lee" alone gives "Lee".
    for (const auto *name : {&member.firstName, &member.lastName}) {
        if (*name && !(*name)->isEmpty())
            parts << **name;
    }
    return parts.join(u' ');
}

QString memberDisplayName(const TenantMemberEntity &member)
{
    const QString name = memberCallName(member);
    return name.isEmpty() ? member.email : name;
}

QString memberAvatarLetter(const TenantMemberEntity &member)
{
    return member.email.isEmpty() ? QStringLiteral("?") : member.email.left(1).toUpper();
}

QString memberKey(const TenantMemberEntity &member)
{
    // Only presence counts: a user id that is set but empty is still returned.
    return member.userId ? *member.userId : member.id;
}

QString tenantRoleLabel(const AppLocalizations &texts, TenantRole role)
{
    switch (role) {
    case TenantRole::Owner:
        return texts.roleOwner();
    case TenantRole::Admin:
        return texts.roleAdmin();
    case TenantRole::Operator:
        return texts.roleOperator();
    // The last case leaves the switch for the return below, so the function has a result on every
    // path and a value outside the enum reads as viewer.
    case TenantRole::Viewer:
        break;
    }
    return texts.roleViewer();
}

QString kybListLabel(const AppLocalizations &texts, KybStatus status)
{
    // Only the None wording differs between list and detail; a new status needs adding in
    // kybDetailLabel() alone.
    return status == KybStatus::None ? texts.noKyb() : kybDetailLabel(texts, status);
}

QString kybDetailLabel(const AppLocalizations &texts, KybStatus status)
{
    switch (status) {
    case KybStatus::None:
        return texts.kybNone();
    case KybStatus::Pending:
        return texts.kybPending();
    case KybStatus::Verified:
        return texts.kybVerified();
    case KybStatus::Rejected:
        break;
    }
    return texts.kybRejected();
}

QString kybDetailDescription(const AppLocalizations &texts, KybStatus status)
{
    switch (status) {
    case KybStatus::None:
        return texts.kybNoneOrgDesc();
    case KybStatus::Pending:
        return texts.kybPendingOrgDesc();
    case KybStatus::Verified:
        return texts.kybVerifiedOrgDesc();
    case KybStatus::Rejected:
        break;
    }
    return texts.kybRejectedOrgDesc();
}

QString kybIcon(KybStatus status)
{
    switch (status) {
    case KybStatus::None:
        return QStringLiteral("business");
    case KybStatus::Pending:
        return QStringLiteral("hourglass_empty");
    case KybStatus::Verified:
        return QStringLiteral("verified");
    case KybStatus::Rejected:
        break;
    }
    return QStringLiteral("cancel");
}

OrgControls orgControls(const std::optional<TenantRole> &myRole, KybStatus status)
{
    OrgControls c;
    // Comparing an empty optional with a role is false, so a user without a role here gets no
    // controls.
    c.manage = myRole == TenantRole::Owner || myRole == TenantRole::Admin;
    // Verification is narrower than managing: an admin cannot start it, and pending or verified
    // leaves nothing to start.
    c.startKyb = myRole == TenantRole::Owner &&
                 (status == KybStatus::None || status == KybStatus::Rejected);
    return c;
}

bool memberRoleIsMenu(bool manage, TenantRole memberRole)
{
    // The owner's role stays a plain label even for another manager.
    return manage && memberRole != TenantRole::Owner;
}

std::optional<Json> orgFields(const QString &name, const QString &email, const QString &website,
                              const QString &legalAddress)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    Json fields{{"name", toStd(trimmed)}};
    const std::pair<const char *, QString> optional[] = {
        {"email", email.trimmed()}, {"website", website.trimmed()},
        {"legalAddress", legalAddress.trimmed()}};
    // Blank fields are left out, not sent as empty text: name " Acme ", website " " and no other
    // input give a body with only "name": "Acme".
    for (const auto &[key, value] : optional) {
        if (!value.isEmpty())
            fields[key] = toStd(value);
    }
    return fields;
}

std::optional<QString> inviteAddress(const QString &typed)
{
    // The at sign is the only check, so " a@b " becomes "a@b" and a lone "@" passes too.
    if (!typed.contains(u'@'))
        return std::nullopt;
    return typed.trimmed();
}

} // namespace orvel
