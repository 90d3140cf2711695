#pragma once

#include "features/tenant/domain/tenant_entities.h"
#include "features/shared/state_holder.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class ITenantRepository;

// --- events ----------------------------------------------------------------------------------

struct TenantsLoadRequested
{
    ORVEL_STATE_VALUE(TenantsLoadRequested)
};
struct TenantDetailRequested
{
    QString tenantId;
    ORVEL_STATE_VALUE(TenantDetailRequested)
};
struct TenantCreateSubmitted
{
    Json fields;
    ORVEL_STATE_VALUE(TenantCreateSubmitted)
};
struct TenantUpdateSubmitted
{
    QString tenantId;
    Json fields;
    ORVEL_STATE_VALUE(TenantUpdateSubmitted)
};
struct TenantMemberInvited
{
    QString tenantId;
    QString email;
    TenantRole role = TenantRole::Viewer;
    ORVEL_STATE_VALUE(TenantMemberInvited)
};
struct TenantMemberRoleChanged
{
    QString tenantId;
    QString memberId;
    TenantRole role = TenantRole::Viewer;
    ORVEL_STATE_VALUE(TenantMemberRoleChanged)
};
struct TenantMemberRemoved
{
    QString tenantId;
    QString memberId;
    ORVEL_STATE_VALUE(TenantMemberRemoved)
};
struct TenantInviteAccepted
{
    QString token;
    ORVEL_STATE_VALUE(TenantInviteAccepted)
};
struct TenantKybStartRequested
{
    QString tenantId;
    ORVEL_STATE_VALUE(TenantKybStartRequested)
};
struct TenantKybSdkCompleted
{
    QString tenantId;
    ORVEL_STATE_VALUE(TenantKybSdkCompleted)
};
using TenantEvent =
    std::variant<TenantsLoadRequested, TenantDetailRequested, TenantCreateSubmitted,
                 TenantUpdateSubmitted, TenantMemberInvited, TenantMemberRoleChanged,
                 TenantMemberRemoved, TenantInviteAccepted, TenantKybStartRequested,
                 TenantKybSdkCompleted>;

// --- states ----------------------------------------------------------------------------------

struct TenantInitial
{
    ORVEL_STATE_VALUE(TenantInitial)
};
struct TenantLoading
{
    ORVEL_STATE_VALUE(TenantLoading)
};
struct TenantsLoaded
{
    QList<TenantEntity> tenants;
    ORVEL_STATE_VALUE(TenantsLoaded)
};
struct TenantDetailLoaded
{
    TenantEntity tenant;
    ORVEL_STATE_VALUE(TenantDetailLoaded)
};
struct TenantActionSuccess
{
    QString message; // a success key, or "inviteSent:" and the address
    ORVEL_STATE_VALUE(TenantActionSuccess)
};
struct TenantError
{
    QString message; // an error key or the service's own text
    ORVEL_STATE_VALUE(TenantError)
};
struct TenantKybSdkReady
{
    QString url; // may carry the vendor's access token: never logged or shown
    QString tenantId;
    ORVEL_STATE_VALUE(TenantKybSdkReady)
};
struct TenantKybDone
{
    ORVEL_STATE_VALUE(TenantKybDone)
};
using TenantState = std::variant<TenantInitial, TenantLoading, TenantsLoaded, TenantDetailLoaded,
                                 TenantActionSuccess, TenantError, TenantKybSdkReady,
                                 TenantKybDone>;

// The organisations shared by the list, detail and invitation screens. Each event's handler
// runs as its own task; states appear in the order the requests end; a state equal to the
// current one is not published again.
class TenantBloc : public QObject, public StateHolder<TenantBloc, TenantState>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoadOrgs = QStringLiteral("error.failedToLoadOrgs");
    static inline const QString kFailedToLoadOrg = QStringLiteral("error.failedToLoadOrg");
    static inline const QString kFailedToCreateOrg = QStringLiteral("error.failedToCreateOrg");
    static inline const QString kFailedToUpdateOrg = QStringLiteral("error.failedToUpdateOrg");
    static inline const QString kFailedToInvite = QStringLiteral("error.failedToInvite");
    static inline const QString kFailedToChangeRole = QStringLiteral("error.failedToChangeRole");
    static inline const QString kFailedToRemoveMember =
        QStringLiteral("error.failedToRemoveMember");
    static inline const QString kFailedToAcceptInvite =
        QStringLiteral("error.failedToAcceptInvite");
    static inline const QString kFailedToStartKyb = QStringLiteral("error.failedToStartKyb");

    explicit TenantBloc(ITenantRepository &repository, QObject *parent = nullptr);

    void add(TenantEvent event);
    // The message of a success or error state, else empty.
    QString message() const;

signals:
    void stateChanged();

private:
    QCoro::Task<> loadList(quint64 generation);
    QCoro::Task<> loadDetail(QString tenantId, quint64 generation);
    // Create or accept, then the list again.
    QCoro::Task<> changeThenList(TenantEvent event, quint64 generation);
    // An edit or member action, then the organisation again.
    QCoro::Task<> actThenDetail(TenantEvent event, quint64 generation);
    QCoro::Task<> startKyb(QString tenantId, quint64 generation);

    ITenantRepository &m_repository;
};

} // namespace orvel
