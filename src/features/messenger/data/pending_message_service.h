#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// Messages the user sent that the service has not yet confirmed, in the box
// "pending_messages": key the temporary id, value the JSON text of the record.
class PendingMessageService
{
public:
    static inline const QString kBoxName = QStringLiteral("pending_messages");
    // What the record of a message sent before the user id was known names as its sender.
    static inline const QString kUnknownSender = QStringLiteral("me");

    explicit PendingMessageService(BoxStore &store) : m_store(store) {}

    // Opens the box; an unreadable one is dropped and created anew, empty. Until then the
    // writes do nothing and the reads answer nothing.
    QCoro::Task<> init();
    bool isReady() const { return m_ready; }

    // Replaces any record under `tempId`. Write failures are thrown.
    void save(const QString &tempId, const Json &record);
    void remove(const QString &tempId);
    // Every readable record with "id" set to its key, in send order: "sentAt" ascending, equal
    // times by key, records without a readable "sentAt" last (by key).
    QList<Json> getAll() const;
    QList<Json> getForConversation(const QString &conversationId) const;
    // Records written before the user id was known belong to this account (sign-out empties
    // the box): gives them `userId` as sender. Answers how many were changed.
    int claimUnowned(const QString &userId);
    void clearAll();

private:
    BoxStore &m_store;
    bool m_ready = false;
};

} // namespace orvel
