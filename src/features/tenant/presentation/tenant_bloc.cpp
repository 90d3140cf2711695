/*
 * Turns events from the organisation screens into repository requests and publishes the outcome as
 * states. add() picks a coroutine for the event and runs it detached; the coroutine waits for the
 * repository, then publishes a result or a TenantError. Changes are followed by a fresh read, of
 * the list after a create or accept and of the detail after an edit or member action, so screens
 * show what the service now holds. Handlers run side by side and share the one current state, so a
 * later result replaces an earlier one.
 */
#include "tenant_bloc.h"

#include "core/utils/run_detached.h"
#include "features/tenant/domain/tenant_repository.h"

#include <QPointer>

namespace orvel {

TenantBloc::TenantBloc(ITenantRepository &repository, QObject *parent)
    : QObject(parent), StateHolder(this), m_repository(repository)
{
}

void TenantBloc::add(TenantEvent event)
{
    // Events that arrive after closing are dropped without a state or an error.
    if (closed())
        return;
    // Taken when the event arrives and passed by value, so that after its wait a handler can ask
    // live() whether its result may still be published.
    const quint64 g = currentGeneration();
    if (std::holds_alternative<TenantsLoadRequested>(event)) {
        runDetached(loadList(g), QStringLiteral("[TenantBloc] list"));
    } else if (const auto *detail = std::get_if<TenantDetailRequested>(&event)) {
        runDetached(loadDetail(detail->tenantId, g), QStringLiteral("[TenantBloc] detail"));
    } else if (std::holds_alternative<TenantCreateSubmitted>(event) ||
               std::holds_alternative<TenantInviteAccepted>(event)) {
        runDetached(changeThenList(std::move(event), g), QStringLiteral("[TenantBloc] change"));
    } else if (const auto *kyb = std::get_if<TenantKybStartRequested>(&event)) {
        runDetached(startKyb(kyb->tenantId, g), QStringLiteral("[TenantBloc] kyb"));
    } else if (const auto *done = std::get_if<TenantKybSdkCompleted>(&event)) {
        // Finishing verification needs no request of its own: the done state is published, then
        // the detail is asked for again to pick up the new status.
        const QString tenantId = done->tenantId;
        publish(TenantKybDone{});
        add(TenantDetailRequested{tenantId});
    } else {
        // What remains here is update, invite, role change and removal. A new event type without
        // its own branch would also land here, match nothing in actThenDetail() and be reported as
        // a success with an empty message.
        runDetached(actThenDetail(std::move(event), g), QStringLiteral("[TenantBloc] action"));
    }
}

QCoro::Task<> TenantBloc::loadList(quint64 generation)
{
    // The holder can be destroyed while the request is out. self must be tested before live(),
    // which is itself a call on this object.
    QPointer<TenantBloc> self(this);
    publish(TenantLoading{});
    // Filled in by either branch and published once after the try block, so success and failure
    // pass the same check.
    TenantState next;
    try {
        QList<TenantEntity> tenants = co_await m_repository.getMyTenants();
        next = TenantsLoaded{std::move(tenants)};
    } catch (...) {
        // The key is the fallback for an exception that brings no service message.
        next = TenantError{serviceMessageOr(std::current_exception(), kFailedToLoadOrgs)};
    }
    if (self && live(generation))
        publish(std::move(next));
}

QCoro::Task<> TenantBloc::loadDetail(QString tenantId, quint64 generation)
{
    QPointer<TenantBloc> self(this);
    publish(TenantLoading{});
    TenantState next;
    try {
        // The id is moved away here, as nothing after the request needs it.
        TenantEntity tenant = co_await m_repository.getTenant(std::move(tenantId));
        next = TenantDetailLoaded{std::move(tenant)};
    } catch (...) {
        next = TenantError{serviceMessageOr(std::current_exception(), kFailedToLoadOrg)};
    }
    if (self && live(generation))
        publish(std::move(next));
}

QCoro::Task<> TenantBloc::changeThenList(TenantEvent event, quint64 generation)
{
    QPointer<TenantBloc> self(this);
    publish(TenantLoading{});
    // Remembered before the waits, because the catch block needs it to choose the error key.
    const bool create = std::holds_alternative<TenantCreateSubmitted>(event);
    TenantState next;
    bool changed = false;
    try {
        if (create)
            co_await m_repository.createTenant(std::get<TenantCreateSubmitted>(event).fields);
        else
            co_await m_repository.acceptInvite(std::get<TenantInviteAccepted>(event).token);
        // Splits the two requests for the handler below: with a create, a failure before this line
        // gives kFailedToCreateOrg, one after it gives kFailedToLoadOrgs.
        changed = true;
        // m_repository is reached through this object, so the second request must not start once
        // it is gone.
        if (!self)
            co_return;
        QList<TenantEntity> tenants = co_await m_repository.getMyTenants();
        next = TenantsLoaded{std::move(tenants)};
    } catch (...) {
        // Once the change went through, a failed reload is a load failure: reporting the
        // change as failed would invite the user to create the organisation twice.
        const QString ownKey =
            changed ? kFailedToLoadOrgs : (create ? kFailedToCreateOrg : kFailedToAcceptInvite);
        next = TenantError{serviceMessageOr(std::current_exception(), ownKey)};
    }
    if (self && live(generation))
        publish(std::move(next));
}

QCoro::Task<> TenantBloc::actThenDetail(TenantEvent event, quint64 generation)
{
    QPointer<TenantBloc> self(this);
    // No loading state is published on this path, so the loaded detail stays on screen while the
    // action runs. These three are filled by the matching branch, with the error key set before
    // the wait so that the handler has it if the request throws.
    QString tenantId;
    QString success;
    QString ownKey;
    try {
        if (const auto *update = std::get_if<TenantUpdateSubmitted>(&event)) {
            tenantId = update->tenantId;
            ownKey = kFailedToUpdateOrg;
            co_await m_repository.updateTenant(update->tenantId, update->fields);
            success = QStringLiteral("success.orgUpdated");
        } else if (const auto *invite = std::get_if<TenantMemberInvited>(&event)) {
            tenantId = invite->tenantId;
            ownKey = kFailedToInvite;
            co_await m_repository.inviteMember(invite->tenantId, invite->email, invite->role);
            success = QStringLiteral("inviteSent:") + invite->email;
        } else if (const auto *role = std::get_if<TenantMemberRoleChanged>(&event)) {
            tenantId = role->tenantId;
            ownKey = kFailedToChangeRole;
            co_await m_repository.updateMember(role->tenantId, role->memberId, role->role);
            success = QStringLiteral("success.roleChanged");
        } else if (const auto *removed = std::get_if<TenantMemberRemoved>(&event)) {
            tenantId = removed->tenantId;
            ownKey = kFailedToRemoveMember;
            co_await m_repository.removeMember(removed->tenantId, removed->memberId);
            success = QStringLiteral("success.memberRemoved");
        }
    } catch (...) {
        const QString failure = serviceMessageOr(std::current_exception(), ownKey);
        if (self && live(generation))
            publish(TenantError{failure});
        // A failed action stops here, without the reload that follows a success.
        co_return;
    }
    if (!self || !live(generation))
        co_return;
    // Success goes out before the reload, whose loading state takes its place. In the other order
    // the message would overwrite the loading state.
    publish(TenantActionSuccess{success});
    add(TenantDetailRequested{tenantId});
}

QCoro::Task<> TenantBloc::startKyb(QString tenantId, quint64 generation)
{
    QPointer<TenantBloc> self(this);
    publish(TenantLoading{});
    TenantState next;
    try {
        // The id is copied, not moved, since the ready state below carries it on to the launch and
        // its completion event.
        QString url = co_await m_repository.startKyb(tenantId);
        next = TenantKybSdkReady{std::move(url), tenantId};
    } catch (...) {
        next = TenantError{serviceMessageOr(std::current_exception(), kFailedToStartKyb)};
    }
    if (self && live(generation))
        publish(std::move(next));
}

QString TenantBloc::message() const
{
    // Both message-bearing states are read through one property, so a caller tells an error from a
    // success by the state, not by this text.
    if (const auto *error = std::get_if<TenantError>(&state()))
        return error->message;
    if (const auto *success = std::get_if<TenantActionSuccess>(&state()))
        return success->message;
    return QString();
}

} // namespace orvel
