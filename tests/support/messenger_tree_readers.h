#pragma once

// The tree readers the streaming ones replaced (record_text_readers.h): the text parsed whole by
// nlohmann after the depth check, then fromJson. Kept only as the reference the differential
// test and the fuzz target compare the streaming readers with; the program does not use them.

#include "features/messenger/domain/json_rules.h"
#include "features/messenger/domain/record_text_readers.h"

#include "core/utils/json_bounded.h"
#include "core/utils/logging.h"

#include <QByteArrayView>
#include <functional>
#include <string>

namespace orvel::tree_readers {

inline Json parseText(QByteArrayView text, const std::string &what)
{
    const QByteArray bytes = QByteArray::fromRawData(text.data(), text.size());
    if (!jsonDepthWithin(bytes))
        throw JsonFormatError(what + ": nested deeper than " + std::to_string(kMaxJsonDepth) +
                              " levels");
    std::optional<Json> parsed = parseJson(bytes);
    if (!parsed)
        throw JsonFormatError(what + ": not JSON text");
    return std::move(*parsed);
}

inline SyncResult readSyncPage(QByteArrayView text)
{
    return SyncResult::fromJson(parseText(text, "SyncResult"));
}

template <class R> QList<R> readList(QByteArrayView text, const char *key)
{
    const json_rules::Place place{"cache", key};
    return json_rules::convert<QList<R>>(parseText(text, place.text()), place);
}

inline QList<MessageEntity> readMessageList(QByteArrayView text)
{
    return readList<MessageEntity>(text, "messages");
}

inline QList<ConversationEntity> readConversationList(QByteArrayView text)
{
    return readList<ConversationEntity>(text, "conversations");
}

inline MessageEntity readMessage(QByteArrayView text)
{
    return MessageEntity::fromJson(parseText(text, "MessageEntity"));
}

inline ConversationEntity readConversation(QByteArrayView text)
{
    return ConversationEntity::fromJson(parseText(text, "ConversationEntity"));
}

// The lenient list of the service's conversations answer, with the skipped elements' errors.
struct LenientConversations
{
    QList<ConversationEntity> records;
    QList<SkippedElement> skipped;
    bool operator==(const LenientConversations &) const = default;
};

inline LenientConversations readConversationsLenient(QByteArrayView text)
{
    const Json list = parseText(text, "conversations");
    if (!list.is_array())
        throw JsonFormatError(std::string("conversations: expected list, got ") + list.type_name());
    LenientConversations out;
    for (size_t i = 0; i < list.size(); ++i) {
        try {
            if (!list[i].is_object())
                throw JsonFormatError("conversations[" + std::to_string(i) +
                                      "]: expected object, got " + list[i].type_name());
            out.records.append(ConversationEntity::fromJson(list[i]));
        } catch (const JsonFormatError &e) {
            out.skipped.append({qsizetype(i), QString::fromUtf8(e.what())});
        }
    }
    return out;
}

inline LenientConversations streamConversationsLenient(QByteArrayView text)
{
    LenientConversations out;
    out.records = orvel::readConversationListLenient(text, "conversations", out.skipped);
    return out;
}

// What one reader made of a text: the error text, or the records written back as JSON (every
// key, in order, numbers with their kinds), so two outcomes compare as texts.
struct Outcome
{
    bool accepted = false;
    std::string text;
    bool operator==(const Outcome &) const = default;
};

template <class Read> Outcome outcomeOf(Read &&read)
{
    try {
        return {true, read()};
    } catch (const JsonFormatError &e) {
        return {false, e.what()};
    }
}

template <class R> std::string written(const R &record)
{
    return record.toJson().dump();
}

template <class R> std::string written(const QList<R> &records)
{
    Json out = Json::array();
    for (const R &r : records)
        out.push_back(r.toJson());
    return out.dump();
}

inline std::string written(const LenientConversations &list)
{
    std::string out = written(list.records) + " skipped:";
    for (const SkippedElement &s : list.skipped)
        out += " " + std::to_string(s.index) + " " + toStd(s.error) + ";";
    return out;
}

inline std::string written(const SyncResult &page)
{
    Json out = Json::object();
    out["messages"] = Json::parse(written(page.messages));
    out["nextCursor"] = page.nextCursor ? Json(toStd(*page.nextCursor)) : Json(nullptr);
    out["hasMore"] = page.hasMore;
    return out.dump();
}

// Both readers of one kind over `text`: equal outcomes, and on success equal records (==,
// which compares metadata deeply, as well as the written texts).
struct Comparison
{
    const char *kind;
    Outcome tree;
    Outcome stream;
    bool recordsEqual = true;
    bool agree() const { return tree == stream && recordsEqual; }
};

template <class TreeRead, class StreamRead>
Comparison compareReaders(const char *kind, QByteArrayView text, TreeRead tree, StreamRead stream)
{
    using Result = decltype(tree(text));
    std::optional<Result> treeResult, streamResult;
    Comparison c{kind,
                 outcomeOf([&] {
                     treeResult.emplace(tree(text));
                     return written(*treeResult);
                 }),
                 outcomeOf([&] {
                     streamResult.emplace(stream(text));
                     return written(*streamResult);
                 })};
    if (treeResult && streamResult)
        c.recordsEqual = *treeResult == *streamResult;
    return c;
}

// Every kind of hot-record text: sync page, cached lists, single records.
inline QList<Comparison> compareAll(QByteArrayView text)
{
    return {
        compareReaders("sync page", text, &readSyncPage, &orvel::readSyncPage),
        compareReaders("message list", text, &readMessageList, &orvel::readMessageList),
        compareReaders("conversation list", text, &readConversationList,
                       &orvel::readConversationList),
        compareReaders("conversations answer", text, &readConversationsLenient,
                       &streamConversationsLenient),
        compareReaders("message", text, &readMessage, &orvel::readMessage),
        compareReaders("conversation", text, &readConversation, &orvel::readConversation),
    };
}

} // namespace orvel::tree_readers
