#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace orvel {

// An event of the system call UI: its name and payload.
struct CallKitEvent
{
    QString name;
    QVariantMap body;
};

// The system call UI. Each active call is a map whose "extra" holds the optional texts
// "roomName", "conversationId" and "e2eeKey".
class CallKitPlatform : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<QList<QVariantMap>> activeCalls() = 0;
    // Ends every call the system call UI holds.
    virtual QCoro::Task<> endAllCalls() = 0;

    // The platform's call kit, made on first use.
    static CallKitPlatform &instance();

signals:
    void callKitEvent(const orvel::CallKitEvent &event);
};

// The desktop has no system call UI: no calls and no events.
class CallKitDesktop final : public CallKitPlatform
{
    Q_OBJECT
public:
    using CallKitPlatform::CallKitPlatform;
    QCoro::Task<QList<QVariantMap>> activeCalls() override { co_return {}; }
    QCoro::Task<> endAllCalls() override { co_return; }
};

} // namespace orvel
