#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ClockTimer;
struct AssistantAction;

// Sends what was said in the voice session (user turns, answers, actions) to the assistant
// conversation in batches, 3 s after the last addition. A failed batch is put back once and
// goes with the next flush; failing again, it is dropped.
class AssistantChatLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 3000;
    using Send = std::function<QCoro::Task<>(QList<Json> entries)>;

    AssistantChatLogger(Send send, Clock &clock, QObject *parent = nullptr);
    ~AssistantChatLogger() override;

    void addUser(const QString &text, const QString &itemId);
    void addAssistant(const QString &text);
    void addAction(const AssistantAction &action, const QString &text);
    // Sends what waits; never fails.
    QCoro::Task<> flushNow();
    // Removes the waiting entries of a user turn the service deleted.
    void dropByItemId(const QString &itemId);
    void dispose();

    const QList<Json> &pending() const { return m_pending; }

private:
    void add(Json entry);

    Send m_send;
    ClockTimer *m_timer;
    QList<Json> m_pending;
    bool m_requeued = false;
};

} // namespace orvel
