/*
 * Turns member records into the values that a QML list reads by role name. Names, initial, picture
 * and handle are worked out from the record at each read, whereas the role label and the permitted
 * actions arrive ready in the row. A change of language or of the viewer's rights therefore needs
 * new rows.
 */
#include "features/group_settings/presentation/group_members_model.h"

#include "core/utils/outside_text.h"
#include "features/shared_media/domain/shared_media_text.h"

#include <QStringList>

namespace orvel {

QString GroupMembersModel::nameOf(const GroupMemberEntity &m)
{
    QStringList parts;
    for (const auto &part : {m.firstName, m.lastName}) {
        // The test is on the shown form, so a part that comes out empty adds no blank: "Ann" and
        // "" give "Ann", without a trailing space.
        if (const QString shown = shownName(part.value_or(QString())); !shown.isEmpty())
            parts << shown;
    }
    return parts.join(u' ');
}

QString GroupMembersModel::rowName(const GroupMemberEntity &m)
{
    const QString name = nameOf(m);
    if (!name.isEmpty())
        return name;
    return m.username ? *m.username : m.userId;
}

QString GroupMembersModel::sheetName(const GroupMemberEntity &m)
{
    const QString name = nameOf(m);
    // The id is not used as a last resort here, unlike in rowName(), so the result can be empty.
    return name.isEmpty() ? m.username.value_or(QString()) : name;
}

QHash<int, QByteArray> GroupMembersModel::roleNames() const
{
    // QML binds to these names. A new role needs an entry here and a case in roleData().
    return {{UserIdRole, "userId"},         {RowNameRole, "rowName"},
            {SheetNameRole, "sheetName"},   {InitialRole, "initial"},
            {AvatarRole, "avatar"},         {HandleRole, "handle"},
            {RoleLabelRole, "roleLabel"},   {RoleColorRole, "roleColor"},
            {OpensProfileRole, "opensProfile"}, {CanManageRole, "canManage"},
            {MakeAdminRole, "makeAdmin"},   {MakeMemberRole, "makeMember"},
            {RemoveRole, "remove"}};
}

QVariant GroupMembersModel::roleData(const GroupMemberRow &r, int role) const
{
    const GroupMemberEntity &m = r.member;
    switch (role) {
    case UserIdRole:
        return m.userId;
    case RowNameRole:
        return rowName(m);
    case SheetNameRole:
        return sheetName(m);
    case InitialRole: {
        const QString name = rowName(m);
        return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    }
    case AvatarRole:
        return webAddressOrEmpty(m.avatarUrl);
    case HandleRole:
        return m.username ? QStringLiteral("@") + *m.username : QString();
    case RoleLabelRole:
        return r.roleLabel;
    case RoleColorRole:
        // Chosen by the raw role, because the label changes with the language.
        return roleColor(m.role);
    case OpensProfileRole:
        return r.actions.opensProfile;
    case CanManageRole:
        return r.actions.canManage;
    case MakeAdminRole:
        return r.actions.makeAdmin;
    case MakeMemberRole:
        return r.actions.makeMember;
    case RemoveRole:
        return r.actions.remove;
    default:
        return {};
    }
}

} // namespace orvel
