#include "record_text_readers.h"

#include "json_stream.h"

#include "core/utils/logging.h"

namespace orvel {

namespace {

using json_rules::Place;
using json_stream::Value;
using json_stream::od::json_type;

// Makes room in `list`, once it holds its first record, for as many records as a text of
// `textSize` bytes holds if they are all of the size of what was read from `start` up to where
// `last` (the value just read) ended, its comma included: a cached list's records are much
// alike, and growing it by doublings moves every record several times. No count of the
// elements first: walking every token of the array once more costs more than that.
template <class R>
void reserveLikeFirst(QList<R> &list, qsizetype textSize, const char *start, Value &last)
{
    if (list.size() != 1 || !start)
        return;
    const char *end = nullptr;
    json_stream::check(last.raw().current_location().get(end));
    const qsizetype firstBytes = end + 1 - start;
    if (firstBytes <= 0)
        return;
    // A tenth more, so a list of records a little larger than the first still fits.
    const qsizetype estimate = textSize / firstBytes;
    list.reserve(estimate + estimate / 10 + 1);
}

// A list reserved by reserveLikeFirst gives back what a first record much smaller than the
// rest made it take.
template <class R> void trimReserve(QList<R> &list)
{
    if (list.capacity() > 2 * list.size() + 16)
        list.squeeze();
}

template <class R> QList<R> readList(QByteArrayView text, const Place &place)
{
    const std::string what = place.text();
    return json_stream::readDocument(text, what.c_str(), [&](Value *root, const char *scalar) {
        if (!root)
            throw JsonFormatError(what + ": expected list of objects, got " + scalar);
        if (root->type() != json_type::array)
            json_stream::failAfterSkip(*root, place, "list of objects");
        QList<R> out;
        std::optional<JsonFormatError> error;
        qsizetype i = 0;
        for (auto element : root->array()) {
            json_stream::od::value v;
            json_stream::check(std::move(element).get(v));
            Value item(v, root->childDepth());
            if (error) {
                item.skip();
            } else {
                const char *start = i == 0 ? item.raw().raw_json_token().data() : nullptr;
                try {
                    json_stream::appendNested(out, item, place.element(i));
                } catch (const JsonFormatError &e) {
                    error.emplace(e);
                }
                if (!error)
                    reserveLikeFirst(out, text.size(), start, item);
            }
            ++i;
        }
        if (error)
            throw *error;
        trimReserve(out);
        return out;
    });
}

template <class R> R readOne(QByteArrayView text, const char *name)
{
    return json_stream::readDocument(text, name, [&](Value *root, const char *scalar) {
        if (!root)
            throw JsonFormatError(std::string(name) + ": expected object, got " + scalar);
        return R::fromStream(*root);
    });
}

// A sync page's fields; kept apart per key so a repeated key replaces what an earlier one left.
struct PageRead
{
    SyncResult result;
    QStringList skipped;
    std::optional<JsonFormatError> messagesError, cursorError, hasMoreError;
};

void readPageMessages(Value &value, PageRead &page, qsizetype textSize)
{
    const Place place{"SyncResult", "messages"};
    page.result.messages.clear();
    page.skipped.clear();
    page.messagesError.reset();
    if (value.isNull())
        return;
    try {
        if (value.type() != json_type::array)
            json_stream::failAfterSkip(value, place, "list of objects");
    } catch (const JsonFormatError &e) {
        page.messagesError.emplace(e);
        return;
    }
    qsizetype i = 0;
    const char *start = nullptr;
    for (auto element : value.array()) {
        json_stream::od::value v;
        json_stream::check(std::move(element).get(v));
        Value item(v, value.childDepth());
        if (!start)
            start = item.raw().raw_json_token().data();
        try {
            json_stream::appendNested(page.result.messages, item, place.element(i));
            // The page's other keys are a few bytes beside its messages.
            reserveLikeFirst(page.result.messages, textSize, start, item);
        } catch (const JsonFormatError &e) {
            page.skipped.append(QString::fromUtf8(e.what()));
        }
        ++i;
    }
    trimReserve(page.result.messages);
}

} // namespace

SyncResult readSyncPage(QByteArrayView text)
{
    PageRead page = json_stream::readDocument(text, "SyncResult", [&](Value *root,
                                                                      const char *scalar) {
        if (!root)
            throw JsonFormatError(std::string("SyncResult: expected object, got ") + scalar);
        if (root->type() != json_type::object) {
            const char *got = root->typeName();
            root->skip();
            throw JsonFormatError(std::string("SyncResult: expected object, got ") + got);
        }
        PageRead page;
        for (auto entry : root->object()) {
            json_stream::od::field field;
            json_stream::check(std::move(entry).get(field));
            std::string_view key;
            json_stream::check(field.unescaped_key().get(key));
            Value value(field.value(), root->childDepth());
            if (key == "messages") {
                readPageMessages(value, page, text.size());
            } else if (key == "nextCursor") {
                page.cursorError.reset();
                try {
                    page.result.nextCursor =
                        value.isNull() ? std::nullopt
                                       : std::optional<QString>(json_stream::readText(
                                             value, {"SyncResult", "nextCursor"}));
                } catch (const JsonFormatError &e) {
                    page.cursorError.emplace(e);
                }
            } else if (key == "hasMore") {
                page.hasMoreError.reset();
                try {
                    page.result.hasMore =
                        !value.isNull() &&
                        json_stream::readBoolean(value, {"SyncResult", "hasMore"});
                } catch (const JsonFormatError &e) {
                    page.hasMoreError.emplace(e);
                }
            } else {
                value.skip();
            }
        }
        return page;
    });
    // The whole text is JSON: what the tree reader would have logged before any later error.
    for (const QString &error : std::as_const(page.skipped))
        qCDebug(lcMessengerSync).noquote() << "[messenger-sync] skipped malformed message: " + error;
    for (const auto *error : {&page.messagesError, &page.cursorError, &page.hasMoreError})
        if (*error)
            throw **error;
    return std::move(page.result);
}

QList<MessageEntity> readMessageList(QByteArrayView text)
{
    return readList<MessageEntity>(text, {"cache", "messages"});
}

QList<ConversationEntity> readConversationList(QByteArrayView text)
{
    return readList<ConversationEntity>(text, {"cache", "conversations"});
}

QList<ConversationEntity> readConversationListLenient(QByteArrayView text, const char *what,
                                                      QList<SkippedElement> &skipped)
{
    struct Read
    {
        QList<ConversationEntity> records;
        QList<SkippedElement> skipped;
    };
    Read read = json_stream::readDocument(text, what, [&](Value *root, const char *scalar) {
        const std::string name(what);
        if (!root)
            throw JsonFormatError(name + ": expected list, got " + scalar);
        if (root->type() != json_type::array) {
            const char *got = root->typeName();
            root->skip();
            throw JsonFormatError(name + ": expected list, got " + got);
        }
        Read out;
        size_t i = 0;
        for (auto element : root->array()) {
            json_stream::od::value v;
            json_stream::check(std::move(element).get(v));
            Value item(v, root->childDepth());
            try {
                if (item.type() != json_type::object) {
                    const char *got = item.typeName();
                    item.skip();
                    throw JsonFormatError(name + "[" + std::to_string(i) +
                                          "]: expected object, got " + got);
                }
                out.records.append(ConversationEntity::fromStream(item));
            } catch (const JsonFormatError &e) {
                out.skipped.append({qsizetype(i), QString::fromUtf8(e.what())});
            }
            ++i;
        }
        return out;
    });
    skipped.append(read.skipped);
    return std::move(read.records);
}

MessageEntity readMessage(QByteArrayView text)
{
    return readOne<MessageEntity>(text, "MessageEntity");
}

ConversationEntity readConversation(QByteArrayView text)
{
    return readOne<ConversationEntity>(text, "ConversationEntity");
}

} // namespace orvel
