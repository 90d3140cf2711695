#pragma once

#include "core/models/keyed_list_model.h"
#include "features/tenant/domain/tenant_entities.h"
#include "features/tenant/presentation/organization_call_flow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class KycLauncherPlatform;
class OrganizationCallFlow;
class TenantBloc;

// How a status or role is coloured; the view maps each to a theme colour.
enum class OrgTone { Grey, Amber, Green, Red, Primary, SecondaryBlue };

// The organisation cards of the list screen.
class OrganizationListModel : public KeyedListModel<TenantEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation list's view-model")
public:
    enum Role {
        TenantIdRole = Qt::UserRole + 1, // the organisation's id
        NameRole,                        // its name
        LetterRole,                      // the avatar's letter
        ColourARole,                     // the avatar gradient's first colour
        ColourBRole,                     // and its second
        KybLabelRole,                    // the status pill's label
        KybToneRole,                     // the status pill's tone (OrgTone)
        RoleLabelRole,                   // the user's role, empty when unknown
    };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    void relabel();

protected:
    QString recordId(const TenantEntity &t) const override { return t.id; }
    QVariant roleData(const TenantEntity &t, int role) const override;
};

// The members of the detail screen.
class OrganizationMemberModel : public KeyedListModel<TenantMemberEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation detail's view-model")
public:
    enum Role {
        MemberKeyRole = Qt::UserRole + 1, // the user id, else the membership id
        DisplayNameRole,                  // the name, else the e-mail
        EmailRole,                        // the e-mail
        LetterRole,                       // the avatar's letter
        RoleLabelRole,                    // the member's role
        RoleToneRole,                     // its tone (OrgTone)
        RoleIndexRole,                    // its TenantRole as a number
        RoleMenuRole,                     // whether the role opens a menu
    };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;
    void setManage(bool manage) { m_manage = manage; }
    void relabel();

protected:
    QString recordId(const TenantMemberEntity &m) const override { return m.id; }
    QVariant roleData(const TenantMemberEntity &m, int role) const override;

private:
    bool m_manage = false;
};

// The organisation list: the cards, the creation sheet, and opening an organisation (the list
// loads again when its detail closes). Made by the route; loads at once.
class OrganizationListViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation list route")
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(orvel::OrganizationListModel *organizations READ organizations CONSTANT)
public:
    enum Body { Loading, List, Empty };
    Q_ENUM(Body)

    struct Deps
    {
        TenantBloc *bloc = nullptr;
        // Pushes a location and returns when its page closes.
        std::function<QCoro::Task<>(QString)> pushAndWait;
    };
    explicit OrganizationListViewModel(Deps deps, QObject *parent = nullptr);
    ~OrganizationListViewModel() override;

    Body body() const;
    OrganizationListModel *organizations() const { return m_organizations; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(const QString &tenantId);
    // False (nothing sent) when the trimmed name is empty.
    Q_INVOKABLE bool create(const QString &name, const QString &email, const QString &website,
                            const QString &legalAddress);

signals:
    void changed();
    void notice(const QString &text, bool isError);

private:
    void onStateChanged();

    QPointer<TenantBloc> m_bloc;
    std::function<QCoro::Task<>(QString)> m_pushAndWait;
    OrganizationListModel *m_organizations;
};

// One organisation: header, verification, contacts, members and their actions, the two
// sheets' contents, and the business verification form.
class OrganizationDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the organisation detail route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString roleLabel READ roleLabel NOTIFY changed)
    Q_PROPERTY(QString kybLabel READ kybLabel NOTIFY changed)
    Q_PROPERTY(int kybTone READ kybTone NOTIFY changed)
    Q_PROPERTY(QString kybDescription READ kybDescription NOTIFY changed)
    Q_PROPERTY(QString kybIcon READ kybIcon NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    Q_PROPERTY(bool canStartKyb READ canStartKyb NOTIFY changed)
    Q_PROPERTY(bool contactsShown READ contactsShown NOTIFY changed)
    Q_PROPERTY(bool hasWebsite READ hasWebsite NOTIFY changed)
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY changed)
    Q_PROPERTY(bool hasPhone READ hasPhone NOTIFY changed)
    Q_PROPERTY(QString website READ website NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString membersTitle READ membersTitle NOTIFY changed)
    Q_PROPERTY(orvel::OrganizationMemberModel *members READ members CONSTANT)
    // The roles a menu or the invitation offers: admin, operator, viewer.
    Q_PROPERTY(QStringList offeredRoleLabels READ offeredRoleLabels NOTIFY changed)
public:
    static inline const QString kNotAvailable =
        QStringLiteral("KYB verification is not available on this platform");

    struct Deps
    {
        TenantBloc *bloc = nullptr;
        KycLauncherPlatform *launcher = nullptr; // the platform's own when null
        QString tenantId;
        // Calling members; `call.conversations` is taken over by the view-model. No calls
        // without it.
        OrganizationCallFlow::Deps call;
    };
    explicit OrganizationDetailViewModel(Deps deps, QObject *parent = nullptr);
    ~OrganizationDetailViewModel() override;

    bool loading() const;
    bool loaded() const;
    QString name() const;
    QString description() const;
    QString roleLabel() const;
    QString kybLabel() const;
    int kybTone() const;
    QString kybDescription() const;
    QString kybIcon() const;
    bool canManage() const;
    bool canStartKyb() const;
    bool contactsShown() const;
    bool hasWebsite() const;
    bool hasEmail() const;
    bool hasPhone() const;
    QString website() const;
    QString email() const;
    QString phone() const;
    QString address() const;
    QString membersTitle() const;
    OrganizationMemberModel *members() const { return m_members; }
    QStringList offeredRoleLabels() const;

    // `offered`: an index into the offered roles.
    Q_INVOKABLE void changeRole(const QString &memberKey, int offered);
    Q_INVOKABLE void removeMember(const QString &memberKey);
    Q_INVOKABLE QString removeConfirmText(const QString &memberKey) const;
    // False (nothing sent) without an at sign.
    Q_INVOKABLE bool invite(const QString &email, int offered);
    // False (nothing sent) when the trimmed name is empty.
    Q_INVOKABLE bool save(const QString &name, const QString &email, const QString &website,
                          const QString &legalAddress);
    Q_INVOKABLE void startKyb();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void callMember(const QString &memberKey);

signals:
    void changed();
    void notice(const QString &text, bool isError);

private:
    void onStateChanged();
    void launch(QString url, QString tenantId);
    const TenantEntity *tenant() const;

    QPointer<TenantBloc> m_bloc;
    KycLauncherPlatform *m_launcher;
    QString m_tenantId;
    OrganizationMemberModel *m_members;
    OrganizationCallFlow *m_callFlow = nullptr;
};

// The invitation: accept (then the organisation list, replacing the stack) or decline.
class InviteViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation route")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    struct Deps
    {
        TenantBloc *bloc = nullptr;
        std::function<void(QString)> go; // replaces the navigation stack
        QString token;
    };
    explicit InviteViewModel(Deps deps, QObject *parent = nullptr);
    ~InviteViewModel() override;

    bool busy() const;
    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();

signals:
    void changed();
    void notice(const QString &text, bool isError);

private:
    void onStateChanged();

    QPointer<TenantBloc> m_bloc;
    std::function<void(QString)> m_go;
    QString m_token;
    bool m_accepted = false;
};

} // namespace orvel
