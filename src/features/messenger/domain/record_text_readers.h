#pragma once

// The hot records read straight from JSON text with the streaming parser: no tree is built,
// and each record is filled as its keys go by. Same rules as reading the parsed text with
// fromJson (types, defaults, key order when written back, integer or fractional numbers,
// shared metadata and reactions, error texts), and a text is refused exactly when the tree
// parser or its depth check (kMaxJsonDepth) refuses it:
//   "<what>: not JSON text" / "<what>: nested deeper than 64 levels".
// Every reader throws JsonFormatError; the text is never read past its end.

#include "conversation_entity.h"
#include "message_entity.h"
#include "sync_records.h"

#include <QByteArrayView>
#include <QList>

namespace orvel {

// A sync page, as SyncResult::fromJson (malformed messages skipped with its log line).
SyncResult readSyncPage(QByteArrayView text);

// A cached list: a JSON array of objects each of which must read as a record; the first element
// that does not fails the whole list ("cache.messages[3]: MessageEntity.id: ...").
QList<MessageEntity> readMessageList(QByteArrayView text);
QList<ConversationEntity> readConversationList(QByteArrayView text);

// An element of a list left out, and why.
struct SkippedElement
{
    qsizetype index = 0;
    QString error;
    bool operator==(const SkippedElement &) const = default;
};

// A list the service sends: a JSON array whose elements that are no object or do not read are
// left out, each added to `skipped` with its error ("<what>[2]: expected object, got string",
// or the record's own error). Not an array: "<what>: expected list, got <JSON type>".
QList<ConversationEntity> readConversationListLenient(QByteArrayView text, const char *what,
                                                      QList<SkippedElement> &skipped);

// One record, as fromJson of the parsed text.
MessageEntity readMessage(QByteArrayView text);
ConversationEntity readConversation(QByteArrayView text);

} // namespace orvel
