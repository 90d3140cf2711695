#pragma once

#include "features/group_calls/domain/group_call.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ClockTimer;
class GroupCallRepository;
class LifecycleSource;

// The strip above the call history that tells the user a group call of theirs is running.
// Asks the repository at start, every 30 seconds and whenever the window becomes active again;
// a failed refresh keeps the last list. Shows the first call only.
class ActiveGroupCallBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen's view-model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString callId READ callId NOTIFY changed)
public:
    static constexpr qint64 kRefreshMs = 30000;

    struct Deps
    {
        GroupCallRepository *repository = nullptr; // none: the banner stays empty
        Clock *clock = nullptr;
        LifecycleSource *lifecycle = nullptr;
        // Replaces the current location.
        std::function<void(const QString &)> go;
    };

    explicit ActiveGroupCallBannerModel(Deps deps, QObject *parent = nullptr);
    ~ActiveGroupCallBannerModel() override;

    bool shown() const { return !m_calls.isEmpty(); }
    // "Group: host" or "Group: host + invites", in the current language.
    QString summary() const;
    QString callId() const { return m_calls.isEmpty() ? QString() : m_calls.first().id; }
    const QList<GroupCall> &calls() const { return m_calls; }

    // Goes to the first call's location.
    Q_INVOKABLE void open();
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    QCoro::Task<> load();

    Deps m_deps;
    ClockTimer *m_timer = nullptr;
    QList<GroupCall> m_calls;
};

} // namespace orvel
