/*
 * Presents the bloc's state to QML and tracks notification access for the banner. A submitted text
 * goes to the bloc, whose state changes are relayed as changed(), the signal on which QML rereads
 * every property. pollPermission runs at construction and on each return to the foreground.
 */
#include "agent_shell_view_model.h"

#include "core/notifications/captured/notification_store.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/run_detached.h"

#include <QPointer>

namespace orvel {

// m_deps has to stay declared before m_bloc: members are initialised in declaration order, and the
// bloc copies run out of it.
AgentShellViewModel::AgentShellViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_bloc(m_deps.run)
{
    connect(&m_bloc, &AgentShellBloc::stateChanged, this, &AgentShellViewModel::changed);
    if (m_deps.lifecycle) {
        connect(m_deps.lifecycle, &LifecycleSource::stateChanged, this, [this] {
            if (m_deps.lifecycle->state() == AppLifecycleState::Resumed)
                runDetached(pollPermission(), QStringLiteral("[AgentShell] access"));
        });
    }
    runDetached(pollPermission(), QStringLiteral("[AgentShell] access"));
}

QVariantList AgentShellViewModel::messages() const
{
    QVariantList out;
    for (const AgentShellMessage &m : m_bloc.state().messages)
        out.append(QVariantMap{{QStringLiteral("user"), m.role == u"user"},
                               {QStringLiteral("text"), m.text}});
    // This row is not part of the bloc's messages. It is added on each read while busy, so it
    // disappears once the run ends.
    if (m_bloc.state().busy)
        out.append(QVariantMap{{QStringLiteral("user"), false},
                               {QStringLiteral("text"), QStringLiteral("Думаю…")},
                               {QStringLiteral("thinking"), true}});
    return out;
}

bool AgentShellViewModel::submit(const QString &text)
{
    const QString goal = text.trimmed();
    // The busy check keeps this page to one run at a time.
    if (goal.isEmpty() || busy())
        return false;
    m_bloc.add(AgentShellSubmit{goal});
    return true;
}

void AgentShellViewModel::openSettings()
{
    if (!m_deps.permission)
        return;
    // The pointer is a parameter, not a capture: captures would die with the closure when
    // openSettings returns, while parameters live on in the coroutine's frame.
    auto open = [](QPointer<captured::NotificationPermissionService> p) -> QCoro::Task<> {
        try {
            if (p)
                co_await p->openSettings();
        } catch (const std::exception &) {
        }
    };
    runDetached(open(m_deps.permission), QStringLiteral("[AgentShell] settings"));
}

void AgentShellViewModel::openVoiceAssistant()
{
    if (m_deps.go)
        m_deps.go(QStringLiteral("/dashboard/assistant"));
}

QCoro::Task<> AgentShellViewModel::pollPermission()
{
    if (!m_deps.permission)
        co_return;
    QPointer<AgentShellViewModel> self(this);
    try {
        const bool granted = co_await m_deps.permission->isGranted();
        if (!self)
            co_return;
        // Until a first answer arrives m_granted is empty, which does not equal false, so the
        // banner stays hidden.
        m_granted = granted;
        emit changed();
    } catch (const std::exception &) {
        // The access state stays as it was.
    }
}

} // namespace orvel
