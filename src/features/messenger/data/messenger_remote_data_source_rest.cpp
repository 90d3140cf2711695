/*
 * Turns messenger operations into single HTTP requests and, where an answer is wanted, checks its
 * shape before handing it on. A method builds its path first, through seg for outside ids and
 * codes, so a bad one throws before anything is sent; it then awaits m_dio and passes the JSON to
 * the helpers at the top. Those are strict for raw JSON lists and lenient for typed ones. Messages
 * also get their file addresses made absolute. Nothing is kept between calls, so they need no
 * order. The conversation list and sync read the answer's bytes instead of a JSON tree.
 */
#include "messenger_remote_data_source.h"

#include "features/messenger/domain/record_text_readers.h"

#include "core/api/dio_client.h"
#include "core/utils/logging.h"
#include "core/utils/url_path.h"

#include <QPointer>

namespace orvel {

namespace {

// Ends with a slash, so what follows it starts without one, while the suffixes added after an id,
// such as "/pinned", bring their own.
const QString kBase = QStringLiteral("/messenger/");
const QueryParams kNoQuery;

// One path segment from an outside value. Percent-encoding keeps "/", "?" and "#" inside the
// segment, but "." and ".." are left as they are and would still move the request elsewhere.
QString seg(const QString &value, const char *what)
{
    // With ".." as the id, "/messenger/conversations/../pinned" would resolve to
    // "/messenger/pinned", and an empty id would address the collection instead of one entry. The
    // error names only the kind of value, not the value itself.
    if (value.isEmpty() || value == u"." || value == u"..")
        throw JsonFormatError(std::string("invalid ") + what + " for a request path");
    return pathSegment(value);
}

// Has no trailing slash: "c1" gives "/messenger/conversations/c1", which updateGroupInfo and
// deleteGroup use as it is and the other callers extend. It throws on a bad id, and inside a
// coroutine that error reaches the caller when the task is awaited.
QString conversationPath(const QString &conversationId)
{
    return kBase + QStringLiteral("conversations/") + seg(conversationId, "conversation id");
}

QString channelPath(const QString &channelId)
{
    return kBase + QStringLiteral("channels/") + seg(channelId, "channel id");
}

// Gives {} and not null, which is what a default-constructed Json would be, so requests without
// arguments still carry a JSON object.
Json emptyBody()
{
    return Json::object();
}

// An answer that must be an object; no body at all counts as an empty one.
Json answerMap(const Json &answer, const char *operation)
{
    if (answer.is_null())
        return Json::object();
    // The operation's name leads the message, as in "pinMessage: expected object, got array",
    // because the exception carries no other hint of which call failed.
    if (!answer.is_object())
        throw JsonFormatError(std::string(operation) + ": expected object, got " +
                              answer.type_name());
    return answer;
}

// The array at `key` of an object answer; absent or null gives an empty one.
Json arrayAt(const Json &answer, const char *key, const char *operation)
{
    // A null answer becomes {} here and so ends as an empty list, the same as a missing key. The
    // iterator points into this local copy, so the array has to be returned by value.
    const Json map = answerMap(answer, operation);
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return Json::array();
    if (!it->is_array())
        throw JsonFormatError(std::string(operation) + "." + key + ": expected list, got " +
                              it->type_name());
    return *it;
}

// Stricter than arrayAt: a null answer throws here, so a missing body is not mistaken for an empty
// list.
Json requireArray(const Json &answer, const char *operation)
{
    if (!answer.is_array())
        throw JsonFormatError(std::string(operation) + ": expected list, got " +
                              answer.type_name());
    return answer;
}

// Every element as a record; one that does not read is left out with one log line naming
// the record and field, so one bad entry cannot keep a whole list from loading.
template <typename T> QList<T> readLenient(const Json &array, const char *operation)
{
    QList<T> out;
    out.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i) {
        try {
            // Thrown inside the try on purpose of the skip: an element that is no object is logged
            // and left out just like one that fromJson rejects.
            if (!array[i].is_object())
                throw JsonFormatError(std::string(operation) + "[" + std::to_string(i) +
                                      "]: expected object, got " + array[i].type_name());
            // Only JsonFormatError is caught below, so any other exception from fromJson ends the
            // whole read. Order is kept but positions can shift: of three elements with the second
            // malformed, two come back and the log names index 1.
            out.append(T::fromJson(array[i]));
        } catch (const JsonFormatError &e) {
            qCDebug(lcMessengerApi).noquote()
                << QStringLiteral("[messenger-api] skipped malformed element %1[%2]: %3")
                       .arg(QString::fromLatin1(operation))
                       .arg(i)
                       .arg(QString::fromUtf8(e.what()));
        }
    }
    return out;
}

// A list of answer maps: every element must be an object.
QList<Json> mapList(const Json &array, const char *operation)
{
    // The strict counterpart of readLenient: one element that is not an object fails the whole
    // call, and nothing of the list is returned. Fields inside the objects are not checked, which
    // leaves that to the callers.
    QList<Json> out;
    out.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_object())
            throw JsonFormatError(std::string(operation) + "[" + std::to_string(i) +
                                  "]: expected object, got " + array[i].type_name());
        out.append(array[i]);
    }
    return out;
}

// Makes no shape check of its own; what happens with a null answer or one that is no object is up
// to T::fromJson.
template <typename T> T readRecord(const Json &answer)
{
    return T::fromJson(answer);
}

// Converts before formatting, so 14:00 at an offset of +02:00 is sent as 12:00 UTC and the service
// never sees the device's offset.
std::string utcText(const IsoDateTime &time)
{
    return toStd(time.toUtc().toIsoString());
}

// Starting from an array matters for an empty list: it is sent as [], where a default Json would
// have stayed null. Order and duplicates are passed on unchanged.
Json textList(const QStringList &values)
{
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(toStd(v));
    return out;
}

} // namespace

// Asked of the raw client at each call and not stored, so it follows whatever base address the
// client has at that moment.
QUrl MessengerRemoteDataSource::restBase() const
{
    return QUrl(m_dio.rawClient().baseUrl());
}

MessageEntity MessengerRemoteDataSource::withResolvedFileAddresses(MessageEntity message,
                                                                   const QUrl &sentBy)
{
    // The pointers aim into the by-value parameter, so the changes land in the record being
    // returned. An absent address stays absent and does not become an empty one. A new address
    // field of MessageEntity has to be added to this list, or it would keep the path form.
    for (std::optional<QString> *address :
         {&message.fileUrl, &message.thumbnailSmallUrl, &message.thumbnailMediumUrl,
          &message.thumbnailLargeUrl}) {
        if (*address)
            *address = absoluteServiceAddress(**address, sentBy);
    }
    return message;
}

QCoro::Task<QList<ConversationReadState>> MessengerRemoteDataSource::fetchReadState()
{
    const QString path = kBase + QStringLiteral("read-state");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    // Lenient on two levels: a missing "conversations" gives an empty list, and one malformed
    // entry costs only itself.
    co_return readLenient<ConversationReadState>(arrayAt(answer, "conversations", "readState"),
                                                 "readState.conversations");
}

QCoro::Task<QList<Json>>
MessengerRemoteDataSource::fetchConversationReadState(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/read-state");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    // Participants stay raw JSON and go through the strict reader, so one that is not an object
    // fails the call, unlike in fetchReadState.
    co_return mapList(arrayAt(answer, "participants", "conversationReadState"),
                      "conversationReadState.participants");
}

QCoro::Task<QList<UserSearchEntity>> MessengerRemoteDataSource::searchUsers(QString query)
{
    // The query is sent even when it is empty, whereas listChannels leaves "q" out in that case.
    const QueryParams params{{QStringLiteral("q"), query}};
    const QString path = kBase + QStringLiteral("users/search");
    const Json answer = co_await m_dio.get(path, params);
    co_return readLenient<UserSearchEntity>(requireArray(answer, "searchUsers"), "searchUsers");
}

QCoro::Task<Json> MessengerRemoteDataSource::subscribeToChannel(QString channelId)
{
    const QString path = channelPath(channelId) + QStringLiteral("/subscribe");
    const Json body = emptyBody();
    co_return answerMap(co_await m_dio.post(path, body), "subscribeToChannel");
}

QCoro::Task<Json> MessengerRemoteDataSource::unsubscribeFromChannel(QString channelId)
{
    // The same path that subscribeToChannel posts to; only the HTTP method tells subscribing from
    // unsubscribing.
    const QString path = channelPath(channelId) + QStringLiteral("/subscribe");
    // Does not throw, unlike the decoders of unpinAll and unpinMessage: a text or a list as the
    // answer becomes {}, so an odd body does not turn a completed request into a failure.
    const std::function<Json(const Json &)> decode = [](const Json &answer) {
        return answer.is_object() ? answer : Json::object();
    };
    co_return co_await m_dio.deleteWithResponse<Json>(path, decode);
}

QCoro::Task<QList<MessageEntity>>
MessengerRemoteDataSource::getPinnedMessages(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/pinned");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    QList<MessageEntity> messages =
        readLenient<MessageEntity>(arrayAt(answer, "messages", "pinned"), "pinned.messages");
    // Each record is moved out, completed and assigned back to its own place, so the order of the
    // answer is kept.
    for (MessageEntity &m : messages)
        m = withResolvedFileAddresses(std::move(m), restBase());
    co_return messages;
}

QCoro::Task<Json> MessengerRemoteDataSource::scheduleMessage(QString conversationId,
                                                             QString content, IsoDateTime sendAt,
                                                             std::optional<QString> replyToId,
                                                             std::optional<QString> topicId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/scheduled");
    // The optional keys are left out when not given and are not sent as null; content and sendAt
    // are in the body every time, even when the content is empty.
    Json body = Json::object();
    body["content"] = toStd(content);
    body["sendAt"] = utcText(sendAt);
    if (replyToId)
        body["replyToId"] = toStd(*replyToId);
    if (topicId)
        body["topicId"] = toStd(*topicId);
    co_return answerMap(co_await m_dio.post(path, body), "scheduleMessage");
}

QCoro::Task<Json> MessengerRemoteDataSource::previewInvite(QString code)
{
    const QString path = kBase + QStringLiteral("invites/") + seg(code, "invitation code");
    co_return answerMap(co_await m_dio.get(path, kNoQuery), "previewInvite");
}

QCoro::Task<Json> MessengerRemoteDataSource::joinByInvite(QString code)
{
    // The code addresses the same entry as in previewInvite; the "/join" suffix and the POST make
    // the difference between looking and joining.
    const QString path =
        kBase + QStringLiteral("invites/") + seg(code, "invitation code") + QStringLiteral("/join");
    const Json body = emptyBody();
    co_return answerMap(co_await m_dio.post(path, body), "joinByInvite");
}

QCoro::Task<QString> MessengerRemoteDataSource::getOrCreateSavedConversation()
{
    const Json body = emptyBody();
    const QString path = kBase + QStringLiteral("saved");
    const Json answer = co_await m_dio.post(path, body);
    // The id is the whole result of this call, so an answer without it is an error; returning an
    // empty id would only move the failure to the next request, where seg rejects it.
    const auto id = stringAt(answer, "conversationId");
    if (!id)
        throw JsonFormatError("SAVED conversation: missing conversationId in response");
    co_return *id;
}

QCoro::Task<QString> MessengerRemoteDataSource::transcribeVoice(QString messageId)
{
    const QString path = kBase + QStringLiteral("messages/") + seg(messageId, "message id") +
                         QStringLiteral("/transcribe");
    const Json body = emptyBody();
    const Json answer = answerMap(co_await m_dio.post(path, body), "transcribeVoice");
    // Three outcomes: absent or null gives an empty string, text is returned as it is, and any
    // other type, such as a number, throws. A caller cannot tell a missing transcript from an
    // empty one.
    const auto it = answer.find("transcript");
    if (it == answer.end() || it->is_null())
        co_return QString();
    if (!it->is_string())
        throw JsonFormatError(std::string("transcribeVoice.transcript: expected text, got ") +
                              it->type_name());
    co_return toQString(it->get<std::string>());
}

QCoro::Task<QList<MessageEntity>>
MessengerRemoteDataSource::forwardMessages(QString targetConversationId, QStringList messageIds)
{
    // The path names the conversation that receives the messages. The message ids travel in the
    // JSON body, so they need no seg and are not checked here.
    const QString path = conversationPath(targetConversationId) + QStringLiteral("/forward");
    Json body = Json::object();
    body["messageIds"] = textList(messageIds);
    const Json answer = co_await m_dio.post(path, body);
    QList<MessageEntity> messages =
        readLenient<MessageEntity>(arrayAt(answer, "messages", "forward"), "forward.messages");
    for (MessageEntity &m : messages)
        m = withResolvedFileAddresses(std::move(m), restBase());
    co_return messages;
}

QCoro::Task<Json> MessengerRemoteDataSource::getMessages(QString conversationId,
                                                         std::optional<QString> cursor,
                                                         std::optional<QString> topicId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/messages");
    // Without a cursor the query asks for the first page; the "nextCursor" of one page is what the
    // caller passes to get the following one. Absent values are left out of the query altogether.
    QueryParams query;
    if (cursor)
        query.append({QStringLiteral("cursor"), *cursor});
    if (topicId)
        query.append({QStringLiteral("topicId"), *topicId});
    Json page = answerMap(co_await m_dio.get(path, query), "getMessages");
    // The iterator points into page, so the messages are rewritten in place and the other keys
    // stay untouched. A "messages" that is missing or not an array is passed through without an
    // error.
    if (const auto it = page.find("messages"); it != page.end() && it->is_array()) {
        const QUrl base = restBase();
        for (Json &message : *it)
            message = withAbsoluteFileAddresses(std::move(message), base);
    }
    co_return page;
}

QCoro::Task<QList<Json>> MessengerRemoteDataSource::getSentContactRequests()
{
    const QString path = kBase + QStringLiteral("contacts/requests/sent");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    // Strict on both levels: a null answer throws in requireArray, and an element that is no
    // object throws in mapList.
    co_return mapList(requireArray(answer, "sentContactRequests"), "sentContactRequests");
}

QCoro::Task<QList<Json>> MessengerRemoteDataSource::getContactAliases()
{
    const QString path = kBase + QStringLiteral("contacts/aliases");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    co_return mapList(requireArray(answer, "contactAliases"), "contactAliases");
}

QCoro::Task<QList<ConversationEntity>> MessengerRemoteDataSource::getConversations()
{
    // Read straight from the answer's text by the streaming reader: no tree is built for it.
    const QByteArray text = co_await m_dio.getBytes(kBase + QStringLiteral("conversations"));
    // The streaming reader gets raw bytes, so the check that requireArray makes elsewhere is made
    // here: an empty body is an error and not a list without conversations.
    if (text.isEmpty())
        throw JsonFormatError("conversations: expected list, got null");
    QList<SkippedElement> skipped;
    QList<ConversationEntity> out = readConversationListLenient(text, "conversations", skipped);
    // The reader reports what it left out through `skipped`, and logging it here matches what
    // readLenient does for the other lists. as_const keeps the loop from detaching the list.
    for (const SkippedElement &s : std::as_const(skipped))
        qCDebug(lcMessengerApi).noquote()
            << QStringLiteral("[messenger-api] skipped malformed element conversations[%1]: %2")
                   .arg(s.index)
                   .arg(s.error);
    co_return out;
}

QCoro::Task<QList<Json>> MessengerRemoteDataSource::getContactRequests()
{
    const QString path = kBase + QStringLiteral("contacts/requests");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    co_return mapList(requireArray(answer, "contactRequests"), "contactRequests");
}

QCoro::Task<QList<ChannelSummary>> MessengerRemoteDataSource::listChannels(QString query)
{
    // Limit and offset are fixed, so a call returns the start of the list, 20 channels being
    // requested, and there is no way to ask for more. A narrower query is the way to reach the
    // others.
    QueryParams params{{QStringLiteral("limit"), QStringLiteral("20")},
                       {QStringLiteral("offset"), QStringLiteral("0")}};
    if (!query.isEmpty())
        params.append({QStringLiteral("q"), query});
    const QString path = kBase + QStringLiteral("channels");
    const Json answer = co_await m_dio.get(path, params);
    co_return readLenient<ChannelSummary>(requireArray(answer, "channels"), "channels");
}

QCoro::Task<ChannelDetails> MessengerRemoteDataSource::getChannelDetails(QString channelId)
{
    const QString path = channelPath(channelId);
    co_return readRecord<ChannelDetails>(co_await m_dio.get(path, kNoQuery));
}

QCoro::Task<QList<Json>> MessengerRemoteDataSource::listInvites(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/invites");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    co_return mapList(requireArray(answer, "invites"), "invites");
}

QCoro::Task<std::optional<Json>> MessengerRemoteDataSource::getLinkPreview(QString url)
{
    const QueryParams params{{QStringLiteral("url"), url}};
    const QString path = kBase + QStringLiteral("link-preview");
    const Json answer = answerMap(co_await m_dio.get(path, params), "linkPreview");
    // "url" serves only as the sign that a preview exists; the whole answer is returned, with the
    // value's type unchecked.
    const auto it = answer.find("url");
    if (it == answer.end() || it->is_null())
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<ConversationEntity> MessengerRemoteDataSource::createConversation(QString participantId)
{
    Json body = Json::object();
    body["participantId"] = toStd(participantId);
    const QString path = kBase + QStringLiteral("conversations");
    co_return readRecord<ConversationEntity>(co_await m_dio.post(path, body));
}

QCoro::Task<Json> MessengerRemoteDataSource::sendContactRequest(QString receiverId)
{
    Json body = Json::object();
    body["receiverId"] = toStd(receiverId);
    const QString path = kBase + QStringLiteral("contacts/request");
    // The object can be destroyed while the request is under way. The guard is checked after the
    // wait, so the signal is emitted only on a living object, while the answer, held in the
    // coroutine's own frame, is still returned.
    QPointer<MessengerRemoteDataSource> self(this);
    // Comes before the signal on purpose of order: a failed request or an answer that is not an
    // object throws here, and no contact is announced.
    Json answer = answerMap(co_await m_dio.post(path, body), "sendContactRequest");
    if (self)
        emit contactAdded(receiverId);
    co_return answer;
}

QCoro::Task<SyncResult> MessengerRemoteDataSource::sync(std::optional<QString> cursor)
{
    // Built by hand because the raw client takes a whole request. Up to 200 entries are asked for
    // per page, and a missing cursor is left out of the query.
    HttpRequest request;
    request.method = "GET";
    request.path = kBase + QStringLiteral("sync");
    request.query.append({QStringLiteral("limit"), QStringLiteral("200")});
    if (cursor)
        request.query.append({QStringLiteral("cursor"), *cursor});
    // The page's text goes to the streaming reader whole: no tree is built for it.
    request.responseType = ResponseType::Bytes;
    const HttpResponse response = co_await m_dio.rawClient().send(std::move(request));
    // An empty body counts as a page with nothing in it, unlike in getConversations, where it is
    // an error.
    if (response.bytes.isEmpty())
        co_return SyncResult{};
    SyncResult page = readSyncPage(response.bytes);
    // Resolves against the URL this very request went to, not restBase(), so the paths stay tied
    // to the service that sent the page.
    for (MessageEntity &m : page.messages)
        m = withResolvedFileAddresses(std::move(m), response.request.url());
    co_return page;
}

QCoro::Task<Json> MessengerRemoteDataSource::dismissPins(QString conversationId,
                                                         std::optional<IsoDateTime> upTo)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/pinned/dismiss");
    // Without upTo the body is {}, so the limit is absent and not null.
    Json body = Json::object();
    if (upTo)
        body["upTo"] = utcText(*upTo);
    co_return answerMap(co_await m_dio.post(path, body), "dismissPins");
}

QCoro::Task<Json> MessengerRemoteDataSource::unpinAll(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/pinned");
    // Runs on the answer of the DELETE: no body gives {}, and anything else that is not an object
    // throws JsonFormatError. It captures nothing, so it does not depend on this object's
    // lifetime.
    const std::function<Json(const Json &)> decode = [](const Json &answer) {
        return answerMap(answer, "unpinAll");
    };
    co_return co_await m_dio.deleteWithResponse<Json>(path, decode);
}

QCoro::Task<Json> MessengerRemoteDataSource::unpinMessage(QString conversationId, QString messageId)
{
    // Both ids are checked before the request. pinMessage builds the same path and posts to it, so
    // a change to one has to be made to the other.
    const QString path = conversationPath(conversationId) + QStringLiteral("/messages/") +
                         seg(messageId, "message id") + QStringLiteral("/pin");
    const std::function<Json(const Json &)> decode = [](const Json &answer) {
        return answerMap(answer, "unpinMessage");
    };
    co_return co_await m_dio.deleteWithResponse<Json>(path, decode);
}

QCoro::Task<Json> MessengerRemoteDataSource::pinMessage(QString conversationId, QString messageId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/messages/") +
                         seg(messageId, "message id") + QStringLiteral("/pin");
    const Json body = emptyBody();
    co_return answerMap(co_await m_dio.post(path, body), "pinMessage");
}

QCoro::Task<> MessengerRemoteDataSource::rejectContactRequest(QString requestId)
{
    const QString path = kBase + QStringLiteral("contacts/requests/") +
                         seg(requestId, "request id") + QStringLiteral("/reject");
    const Json body = emptyBody();
    // The answer is dropped unread, so its shape cannot fail the call; only the request itself
    // can.
    co_await m_dio.patch(path, body);
}

QCoro::Task<Json> MessengerRemoteDataSource::acceptContactRequest(QString requestId)
{
    const QString path = kBase + QStringLiteral("contacts/requests/") +
                         seg(requestId, "request id") + QStringLiteral("/accept");
    const Json body = emptyBody();
    // Emits no contactAdded, unlike sendContactRequest: whoever accepts a request announces it
    // through announceContactAdded, or the contacts list does not hear of it.
    co_return answerMap(co_await m_dio.patch(path, body), "acceptContactRequest");
}

QCoro::Task<> MessengerRemoteDataSource::unmuteConversation(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/unmute");
    const Json body = emptyBody();
    co_await m_dio.post(path, body);
}

QCoro::Task<> MessengerRemoteDataSource::setChatPinned(QString conversationId, bool pinned)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/chat-pin");
    // The flag picks the HTTP method on one path: POST with {} sets the pin and DELETE clears it.
    // setArchived works the same way.
    if (pinned) {
        const Json body = emptyBody();
        co_await m_dio.post(path, body);
    } else {
        co_await m_dio.del(path);
    }
}

QCoro::Task<> MessengerRemoteDataSource::setArchived(QString conversationId, bool archived)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/archive");
    if (archived) {
        const Json body = emptyBody();
        co_await m_dio.post(path, body);
    } else {
        co_await m_dio.del(path);
    }
}

QCoro::Task<> MessengerRemoteDataSource::saveDraft(QString conversationId, QString text)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/draft");
    Json body = Json::object();
    // An empty text is sent as "" and not left out, so clearing the field reaches the service too.
    body["text"] = toStd(text);
    co_await m_dio.put(path, body);
}

QCoro::Task<Json> MessengerRemoteDataSource::muteConversation(QString conversationId,
                                                              std::optional<qint64> durationMinutes)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/mute");
    Json body = Json::object();
    // 60 is sent as {"duration":60} and no value as {}. Zero is still a value and is sent as 0, so
    // it must not be used to mean muting without end.
    if (durationMinutes)
        body["duration"] = *durationMinutes;
    co_return answerMap(co_await m_dio.post(path, body), "muteConversation");
}

QCoro::Task<> MessengerRemoteDataSource::updateGroupInfo(QString conversationId,
                                                         GroupInfoChanges changes)
{
    const QString path = conversationPath(conversationId);
    // Only fields that are set enter the body, so turning topics on alone sends
    // {"topicsEnabled":true} and does not mention the rest. A name set to "" is still sent, and
    // with nothing set the request goes out with {}.
    Json body = Json::object();
    if (changes.name)
        body["name"] = toStd(*changes.name);
    if (changes.avatarUrl)
        body["avatarUrl"] = toStd(*changes.avatarUrl);
    if (changes.description)
        body["description"] = toStd(*changes.description);
    if (changes.slowMode)
        body["slowMode"] = *changes.slowMode;
    if (changes.topicsEnabled)
        body["topicsEnabled"] = *changes.topicsEnabled;
    if (changes.autoDeleteDays)
        body["autoDeleteDays"] = *changes.autoDeleteDays;
    co_await m_dio.patch(path, body);
}

QCoro::Task<> MessengerRemoteDataSource::deleteGroup(QString conversationId)
{
    // The DELETE goes to the conversation itself with no suffix, so seg's refusal of an empty id
    // is what keeps it from addressing the whole collection.
    const QString path = conversationPath(conversationId);
    co_await m_dio.del(path);
}

QCoro::Task<> MessengerRemoteDataSource::leaveGroup(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/leave");
    const Json body = emptyBody();
    co_await m_dio.post(path, body);
}

QCoro::Task<> MessengerRemoteDataSource::changeGroupMemberRole(QString conversationId,
                                                               QString userId, QString role)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/members/") +
                         seg(userId, "user id") + QStringLiteral("/role");
    Json body = Json::object();
    // The role is passed on as given; no list of permitted roles is checked here.
    body["role"] = toStd(role);
    co_await m_dio.patch(path, body);
}

QCoro::Task<> MessengerRemoteDataSource::removeGroupMember(QString conversationId, QString userId)
{
    const QString path =
        conversationPath(conversationId) + QStringLiteral("/members/") + seg(userId, "user id");
    co_await m_dio.del(path);
}

QCoro::Task<> MessengerRemoteDataSource::addGroupMembers(QString conversationId,
                                                         QStringList userIds)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/members");
    Json body = Json::object();
    // The answer is not read, so a caller who needs the new membership has to ask getGroupMembers,
    // which uses the same path with GET.
    body["userIds"] = textList(userIds);
    co_await m_dio.post(path, body);
}

QCoro::Task<QList<GroupMemberEntity>>
MessengerRemoteDataSource::getGroupMembers(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/members");
    const Json answer = co_await m_dio.get(path, kNoQuery);
    // A malformed member is left out with a log line, so the list can be shorter than the group.
    co_return readLenient<GroupMemberEntity>(requireArray(answer, "members"), "members");
}

QCoro::Task<ConversationEntity>
MessengerRemoteDataSource::createGroupConversation(QString name, QStringList participantIds)
{
    Json body = Json::object();
    body["name"] = toStd(name);
    body["participantIds"] = textList(participantIds);
    const QString path = kBase + QStringLiteral("conversations/group");
    // The answer is read as one record, not leniently: if ConversationEntity::fromJson rejects it,
    // the call fails although the service may have created the group.
    co_return readRecord<ConversationEntity>(co_await m_dio.post(path, body));
}

QCoro::Task<> MessengerRemoteDataSource::deleteChannel(QString channelId)
{
    const QString path = channelPath(channelId);
    co_await m_dio.del(path);
}

QCoro::Task<ChannelDetails>
MessengerRemoteDataSource::updateChannel(QString channelId, QString name, QString description)
{
    const QString path = channelPath(channelId);
    Json body = Json::object();
    // Both fields are sent at every call, unlike in updateGroupInfo, so a caller changing only the
    // name has to pass the current description, or an empty one goes out in its place.
    body["name"] = toStd(name);
    body["description"] = toStd(description);
    co_return readRecord<ChannelDetails>(co_await m_dio.patch(path, body));
}

QCoro::Task<Json> MessengerRemoteDataSource::setPublicUsername(QString conversationId,
                                                               std::optional<QString> username)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/public-username");
    Json body = Json::object();
    // The key is present in both cases: "news" gives {"username":"news"} and no value gives
    // {"username":null}. Leaving the key out would not tell the service to clear the name.
    body["username"] = username ? Json(toStd(*username)) : Json(nullptr);
    co_return answerMap(co_await m_dio.put(path, body), "setPublicUsername");
}

QCoro::Task<Json> MessengerRemoteDataSource::createInvite(QString conversationId)
{
    const QString path = conversationPath(conversationId) + QStringLiteral("/invites");
    const Json body = emptyBody();
    co_return answerMap(co_await m_dio.post(path, body), "createInvite");
}

QCoro::Task<> MessengerRemoteDataSource::revokeInvite(QString inviteId)
{
    // Takes the invitation's id, although previewInvite and joinByInvite put its code in the same
    // place of the path.
    const QString path = kBase + QStringLiteral("invites/") + seg(inviteId, "invitation id");
    co_await m_dio.del(path);
}

} // namespace orvel
