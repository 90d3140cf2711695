#pragma once

#include "core/models/keyed_list_model.h"
#include "features/group_settings/domain/group_roles.h"
#include "features/messenger/domain/directory_records.h"

#include <QtQml/qqmlregistration.h>

namespace orvel {

// One member row as the group settings page shows it.
struct GroupMemberRow
{
    GroupMemberEntity member;
    MemberActions actions;
    QString roleLabel;
};

// The member rows of a group, in the order of the loaded list.
class GroupMembersModel : public KeyedListModel<GroupMemberRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its view-model")
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        // The row's name: the name parts, else the username (even ""), else the id.
        RowNameRole,
        // The name in the change-role sheet and the removal text: the parts, else the
        // username, else "".
        SheetNameRole,
        // The first character of the row name in upper case, "?" for an empty name.
        InitialRole,
        // The picture when it is a web address, else "".
        AvatarRole,
        // "@" and the username, or "" when there is none.
        HandleRole,
        RoleLabelRole,
        RoleColorRole,
        OpensProfileRole,
        CanManageRole,
        MakeAdminRole,
        MakeMemberRole,
        RemoveRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

    // The name parts joined by one blank, absent and empty parts left out.
    static QString nameOf(const GroupMemberEntity &m);
    static QString rowName(const GroupMemberEntity &m);
    static QString sheetName(const GroupMemberEntity &m);

protected:
    QString recordId(const GroupMemberRow &r) const override { return r.member.userId; }
    QVariant roleData(const GroupMemberRow &r, int role) const override;
};

} // namespace orvel
