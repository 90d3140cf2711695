#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

struct TenantMemberEntity;

// What calling a member needs of the messenger's state: open the direct conversation with a
// user and tell when it exists (or failed). The client's adapter sits over the messenger's
// state holder; tests use a fake.
class ConversationStarter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void startConversationWith(const QString &userId) = 0;
    virtual void clearNewConversation() = 0;
    virtual std::optional<QString> newConversationId() const = 0;
    virtual bool isLoading() const = 0;
    virtual std::optional<QString> error() const = 0;

signals:
    void changed();
};

// Calls an organisation member: the direct conversation, a room for it, the invitation over
// the realtime connection, then the call screen. Refused while three lines are held.
class OrganizationCallFlow : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        std::function<int()> lineCount;
        ConversationStarter *conversations = nullptr;
        // POST of a JSON body through the service client; the decoded answer.
        std::function<QCoro::Task<Json>(QString, Json)> post;
        std::function<void(QString conversationId, QString roomName)> sendInvite;
        std::function<void(QString location)> push;
    };
    explicit OrganizationCallFlow(Deps deps, QObject *parent = nullptr);

    void call(const TenantMemberEntity &member);

signals:
    // A notice for the screen, on the error colour.
    void failed(const QString &text);

private:
    QCoro::Task<> run(QString callee, QString calleeName);

    Deps m_deps;
};

} // namespace orvel
