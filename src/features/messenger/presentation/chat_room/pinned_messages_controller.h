#pragma once

#include "core/utils/clock.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/presentation/bloc/messenger_event.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

// The list of a conversation's pinned messages: removing pins one by one or all at once, with
// the service's list fetched again after each removal to show what it really kept.
class PinnedMessagesController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room that opens the list")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool canUnpin READ canUnpin CONSTANT)
    Q_PROPERTY(bool unpinningAll READ unpinningAll NOTIFY changed)
public:
    struct Deps
    {
        QString conversationId;
        bool canUnpin = false;
        Clock *clock = nullptr;
        std::function<QCoro::Task<QList<MessageEntity>>(QString conversationId)> fetch;
        std::function<void(MessengerEvent event)> send;
        // Closes the page with the chosen message id.
        std::function<void(const QString &messageId)> choose;
    };
    static constexpr int kReconcileAttempts = 3;
    static constexpr qint64 kReconcileStepMs = 250;

    explicit PinnedMessagesController(Deps deps, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QVariantList rows() const;
    const QList<MessageEntity> &pinned() const { return m_pinned; }
    bool canUnpin() const { return m_deps.canUnpin; }
    bool unpinningAll() const { return m_unpinningAll; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void unpin(const QString &messageId);
    // The dialog opens only when this answers true; its answer comes to finishUnpinAll.
    Q_INVOKABLE bool beginUnpinAll();
    Q_INVOKABLE void finishUnpinAll(bool confirmed);
    Q_INVOKABLE void choose(const QString &messageId);

signals:
    void changed();

private:
    QCoro::Task<> loadTask();
    QCoro::Task<> reconcile(bool expectEmpty, std::optional<QString> expectGone, bool endsUnpinAll);

    Deps m_deps;
    bool m_loading = true;
    QList<MessageEntity> m_pinned;
    bool m_unpinningAll = false;
};

} // namespace orvel
