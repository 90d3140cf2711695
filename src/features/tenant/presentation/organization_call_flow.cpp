/*
 * Places a call to a member as one coroutine: it waits for the direct conversation, asks the
 * service for a room, sends the invitation and opens the call screen. call() checks the line limit
 * and starts run(), which reaches the messenger, network and router only through the injected
 * Deps. Exceptions thrown in run() end as a failed() notice, provided the flow still exists.
 */
#include "organization_call_flow.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/router/location.h"
#include "core/utils/run_detached.h"
#include "features/tenant/domain/tenant_entities.h"
#include "features/tenant/presentation/tenant_screen_logic.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <qcoro/qcorosignal.h>

namespace orvel {

OrganizationCallFlow::OrganizationCallFlow(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

void OrganizationCallFlow::call(const TenantMemberEntity &member)
{
    // Two held lines let the call through, three refuse it before a request is made. Without a
    // lineCount callback there is no limit.
    if (m_deps.lineCount && m_deps.lineCount() >= 3) {
        emit failed(Localization::instance().current().chatAlreadyInCall());
        return;
    }
    runDetached(run(memberKey(member), memberCallName(member)),
                QStringLiteral("[OrganizationCall] call"));
}

QCoro::Task<> OrganizationCallFlow::run(QString callee, QString calleeName)
{
    // Either object can be destroyed during a wait, so both are checked again after a co_await
    // before their members are used.
    QPointer<OrganizationCallFlow> self(this);
    QPointer<ConversationStarter> conversations(m_deps.conversations);
    try {
        // Caught by the last handler below, so a flow without a messenger reports failed() like
        // other errors.
        if (!conversations)
            throw std::runtime_error("no messenger");
        conversations->startConversationWith(callee);
        // The first state with the conversation, or with a finished failure.
        while (conversations && !conversations->newConversationId() &&
               (conversations->isLoading() || !conversations->error())) {
            co_await qCoro(conversations.data(), &ConversationStarter::changed);
            if (!self)
                co_return;
        }
        if (!self || !conversations)
            co_return;
        const std::optional<QString> conversationId = conversations->newConversationId();
        if (!conversationId)
            co_return; // not made: nothing to say
        // Cleared before the room request: an id left here would end the wait loop of the next
        // call at once, with the wrong conversation.
        conversations->clearNewConversation();
        const Json body{{"withAi", false}, {"conversationId", toStd(*conversationId)}};
        const Json answer = co_await m_deps.post(QStringLiteral("/voice/rooms"), body);
        if (!self)
            co_return;
        const std::optional<QString> room = stringAt(answer, "roomName");
        if (!room)
            throw JsonFormatError("the room answer has no roomName");
        if (m_deps.sendInvite)
            m_deps.sendInvite(*conversationId, *room);
        // Each value encoded on its own: a room name holding "&" or "#" stays one value.
        QList<std::pair<QString, QString>> query{{QStringLiteral("room"), *room},
                                                 {QStringLiteral("convId"), *conversationId}};
        // A member without names gets no callee parameter at all, not an empty one.
        if (!calleeName.isEmpty())
            query.append({QStringLiteral("callee"), calleeName});
        if (m_deps.push)
            m_deps.push(buildLocation(QStringLiteral("/dashboard/voice"), query));
    } catch (const ApiException &e) {
        if (self)
            emit failed(Localization::instance().current().chatCallError(
                resolveErrorMessage(Localization::instance().current(), e.message())));
    } catch (const std::exception &e) {
        if (self)
            emit failed(
                Localization::instance().current().chatCallError(QString::fromUtf8(e.what())));
    }
}

} // namespace orvel
