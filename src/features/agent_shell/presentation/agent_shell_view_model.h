#pragma once

#include "agent_shell_bloc.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class LifecycleSource;
namespace captured {
class NotificationPermissionService;
}

// The agent shell page: its runs, and the notification-access banner polled again each time
// the application comes back to the foreground.
class AgentShellViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool showBanner READ showBanner NOTIFY changed)
public:
    struct Deps
    {
        AgentShellBloc::Run run;
        captured::NotificationPermissionService *permission = nullptr; // none: no banner
        LifecycleSource *lifecycle = nullptr;
        std::function<void(const QString &location)> go;
    };

    explicit AgentShellViewModel(Deps deps, QObject *parent = nullptr);

    AgentShellBloc &bloc() { return m_bloc; }
    QVariantList messages() const;
    bool busy() const { return m_bloc.state().busy; }
    QString error() const { return m_bloc.state().error.value_or(QString()); }
    std::optional<bool> granted() const { return m_granted; }
    bool showBanner() const { return m_granted == false; }

    // The field's text: trimmed; blank sends nothing. True when sent (the view clears it).
    Q_INVOKABLE bool submit(const QString &text);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openVoiceAssistant();

    QCoro::Task<> pollPermission();

signals:
    void changed();

private:
    Deps m_deps;
    AgentShellBloc m_bloc;
    std::optional<bool> m_granted;
};

} // namespace orvel
