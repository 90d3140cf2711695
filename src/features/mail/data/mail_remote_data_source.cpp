/*
 * Turns mail operations into HTTP requests under "/mail" and their answers into the mail entities.
 * Most calls build a path, a query or a small JSON body, wait for m_dio and hand the answer to an
 * entity's fromJson, so failures leave through the awaited task. Sending takes another path:
 * mailSendBodyText writes the body as text over several event loop turns, then sendMessage passes
 * it to the raw client and translates the errors itself. Since the object may be destroyed during
 * that writing, sendMessage checks that it still exists before it uses m_dio.
 */
#include "features/mail/data/mail_remote_data_source.h"

#include "core/api/api_error_handler.h"
#include "core/api/dio_client.h"
#include "core/api/http_client.h"
#include "core/utils/url_path.h"
#include "core/utils/json_integer.h"

#include <cstring>
#include <stdexcept>

namespace orvel {

namespace {

// Callers append any sub-path, such as "/move", before a query: uid 42 gives "/mail/messages/42".
QString messagePath(qint64 uid)
{
    return QStringLiteral("/mail/messages/") + QString::number(uid);
}

// For calls that take one finished path instead of QueryParams. It starts with "?", so it must
// come last in the path.
QString folderQuery(const QString &folder)
{
    return QStringLiteral("?folder=") + formQueryComponent(folder);
}

} // namespace

// An absent inReplyTo leaves its key out instead of writing null. mailSendBodyText passes no
// attachments here and writes that array itself, so the key names below and there must stay the
// same.
Json mailSendBody(const QString &to, const QString &subject, const QString &text,
                  const std::optional<QString> &inReplyTo,
                  const std::vector<MailOutgoingAttachment> &attachments)
{
    Json body = Json::object();
    body["to"] = toStd(to);
    body["subject"] = toStd(subject);
    body["text"] = toStd(text);
    if (inReplyTo)
        body["inReplyTo"] = toStd(*inReplyTo);
    if (!attachments.empty()) {
        Json list = Json::array();
        for (const MailOutgoingAttachment &a : attachments) {
            Json item = Json::object();
            item["filename"] = toStd(a.filename);
            item["contentBase64"] = a.contentBase64.toStdString();
            list.push_back(std::move(item));
        }
        body["attachments"] = std::move(list);
    }
    return body;
}

QCoro::Task<QByteArray> mailSendBodyText(QString to, QString subject, QString text,
                                         std::optional<QString> inReplyTo,
                                         std::vector<MailOutgoingAttachment> attachments,
                                         qint64 turnShareNs)
{
    // None of these characters needs escaping inside a JSON string; "=" is there for the padding.
    static const char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    QByteArray out = dumpJsonBytes(mailSendBody(to, subject, text, inReplyTo, {}));
    if (attachments.empty())
        co_return out;
    // The 16 covers the text that opens the array, the 40 each entry's fixed text, and a UTF-16
    // unit takes at most 3 bytes in UTF-8. Escapes in a name may exceed this, which only makes the
    // buffer grow; without the reserve, growing would copy megabytes again and again.
    qsizetype total = out.size() + 16;
    for (const MailOutgoingAttachment &a : attachments)
        total += a.contentBase64.size() + a.filename.size() * 3 + 40;
    out.reserve(total);
    out.chop(1); // the object's closing brace: the attachments follow
    // The leading comma is valid because the object already holds "to", "subject" and "text".
    out += ",\"attachments\":[";
    bool first = true;
    TurnBudget budget(turnShareNs);
    for (MailOutgoingAttachment &a : attachments) {
        if (!first)
            out += ',';
        first = false;
        // A file name may hold quotes or backslashes, so the JSON writer quotes and escapes it.
        // The content's opening quote is written by hand and stays open for the slices.
        out += "{\"filename\":" + dumpJsonBytes(Json(toStd(a.filename))) + ",\"contentBase64\":\"";
        // Base64 text needs no escaping: it is copied as it is, in steps.
        const QStringView content(a.contentBase64);
        // 70000 characters go in slices of 32768, 32768 and 4464. Empty content skips the loop and
        // leaves "". The view stays valid across the waits because the attachments live in this
        // coroutine's frame.
        for (qsizetype at = 0; at < content.size(); at += kMailBodySlice) {
            if (budget.spent())
                co_await budget.nextTurn();
            const QByteArray slice = content.mid(at, kMailBodySlice).toLatin1();
            // strspn counts the leading characters found in the list, so a shorter count means a
            // foreign one: "QUJD" gives 4 of 4, "QU-D" gives 2 of 4. An embedded null also stops
            // the count early.
            if (std::strspn(slice.constData(), kBase64) != size_t(slice.size()))
                throw std::invalid_argument("attachment content is not Base64 text");
            out += slice;
        }
        out += "\"}";
        // Its text (up to 14 MB) is not needed any more: given back at the start of a turn of
        // its own rather than all together when the send ends.
        co_await budget.nextTurn();
        // The view taken above points into this text and must not be read after this.
        a.contentBase64 = QString();
    }
    out += "]}";
    co_return out;
}

// Text parameters are taken by value, here and in the other requests, so the coroutine owns them
// while it waits for the answer.
QCoro::Task<MailAvailabilityEntity> MailRemoteDataSource::checkAvailability(QString localpart)
{
    const QueryParams query{{QStringLiteral("localpart"), localpart}};
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/availability"), query);
    co_return MailAvailabilityEntity::fromJson(body);
}

QCoro::Task<MailAccountEntity> MailRemoteDataSource::getAccount()
{
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/account"));
    co_return MailAccountEntity::fromJson(body);
}

QCoro::Task<MailAccountEntity> MailRemoteDataSource::createAccount(QString localpart)
{
    Json request = Json::object();
    request["localpart"] = toStd(localpart);
    Json body;
    body = co_await m_dio.post(QStringLiteral("/mail/account"), request);
    co_return MailAccountEntity::fromJson(body);
}

// {"unseen": 3} gives 3, and a missing or null "unseen" counts as 0. A value that integerFromJson
// cannot turn into an integer throws, so it is not mistaken for an empty mailbox.
QCoro::Task<qint64> MailRemoteDataSource::getUnreadCount()
{
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/unread-count"));
    // find on a non-object reports no key, so without this check an array answer would pass as
    // zero unread.
    if (!body.is_object())
        throw JsonFormatError("unread count: expected an object");
    const auto it = body.find("unseen");
    if (it == body.end() || it->is_null())
        co_return 0;
    if (const std::optional<qint64> unseen = integerFromJson(*it, {.dropFraction = true}))
        co_return *unseen;
    throw JsonFormatError("unread count.unseen: unexpected " + std::string(it->type_name()));
}

// A missing or null "folders" gives an empty list, any other non-array throws. If one entry fails
// to parse, the whole call fails and no partial list comes back.
QCoro::Task<std::vector<MailFolderEntity>> MailRemoteDataSource::getFolders()
{
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/folders"));
    if (!body.is_object())
        throw JsonFormatError("folders: expected an object");
    std::vector<MailFolderEntity> out;
    const auto it = body.find("folders");
    if (it == body.end() || it->is_null())
        co_return out;
    if (!it->is_array())
        throw JsonFormatError("folders.folders: expected an array");
    for (const Json &f : *it)
        out.push_back(MailFolderEntity::fromJson(f));
    co_return out;
}

QCoro::Task<> MailRemoteDataSource::createFolder(QString name)
{
    Json request = Json::object();
    request["name"] = toStd(name);
    co_await m_dio.post(QStringLiteral("/mail/folders"), request);
}

QCoro::Task<> MailRemoteDataSource::deleteFolder(QString path)
{
    // The path is encoded because a plain "&" or "#" in a folder's name would end the query value
    // early.
    co_await m_dio.del(QStringLiteral("/mail/folders?path=") + formQueryComponent(path));
}

QCoro::Task<MailPage> MailRemoteDataSource::getMessages(std::optional<qint64> beforeUid,
                                                        QString folder)
{
    QueryParams query;
    // Without a beforeUid the key is left out, not sent as zero.
    if (beforeUid)
        query.append({QStringLiteral("beforeUid"), QString::number(*beforeUid)});
    query.append({QStringLiteral("folder"), folder});
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/messages"), query);
    co_return MailPage::fromJson(body);
}

QCoro::Task<MailMessageEntity> MailRemoteDataSource::getMessage(qint64 uid, QString folder)
{
    const QueryParams query{{QStringLiteral("folder"), folder}};
    Json body;
    body = co_await m_dio.get(messagePath(uid), query);
    co_return MailMessageEntity::fromJson(body);
}

QCoro::Task<> MailRemoteDataSource::deleteMessage(qint64 uid, QString folder)
{
    co_await m_dio.del(messagePath(uid) + folderQuery(folder));
}

// The flag picks the endpoint and the body is an empty object: uid 7, false and "INBOX" post to
// "/mail/messages/7/unread?folder=INBOX".
QCoro::Task<> MailRemoteDataSource::setSeen(qint64 uid, bool seen, QString folder)
{
    const QString path = messagePath(uid) + (seen ? QStringLiteral("/read") : QStringLiteral("/unread"))
                         + folderQuery(folder);
    co_await m_dio.post(path, Json::object());
}

QCoro::Task<> MailRemoteDataSource::moveMessage(qint64 uid, QString fromFolder, QString toFolder)
{
    Json request = Json::object();
    // Both folders travel in the JSON body, so they need no URL encoding.
    request["fromFolder"] = toStd(fromFolder);
    request["toFolder"] = toStd(toFolder);
    co_await m_dio.post(messagePath(uid) + QStringLiteral("/move"), request);
}

QCoro::Task<> MailRemoteDataSource::sendMessage(QString to, QString subject, QString text,
                                                std::optional<QString> inReplyTo,
                                                std::vector<MailOutgoingAttachment> attachments)
{
    // Taken before the first wait, while the object surely exists; m_alive itself could be gone
    // afterwards.
    const AliveGuard alive = m_alive.guard();
    // Moved, not copied: a copy kept here would share the attachment text and undo its early
    // release in mailSendBodyText.
    QByteArray request = co_await mailSendBodyText(std::move(to), std::move(subject),
                                                   std::move(text), std::move(inReplyTo),
                                                   std::move(attachments));
    // Written over several turns: the data source may end meanwhile.
    alive.throwIfGone("mail data source");
    // Sent as the text it is; failures leave as ApiException, as every other call's do.
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/mail/messages");
    r.body = std::move(request);
    // The user waits for it: once it is up, the answer comes within the time-out or not at all.
    r.boundedReceive = true;
    // The raw client throws HttpError, which is translated here. Errors from building the body or
    // from the alive check arise before this block and pass unchanged.
    try {
        co_await m_dio.rawClient().send(std::move(r));
    } catch (const HttpError &e) {
        throw ApiErrorHandler::handle(e);
    }
}

// Returns the uid the service reports for the draft. An answer without a usable uid gives nullopt
// instead of an error, since the request itself succeeded; callers must allow for that.
QCoro::Task<std::optional<qint64>> MailRemoteDataSource::saveDraft(QString to, QString subject,
                                                                   QString text,
                                                                   std::optional<qint64> replaceUid)
{
    Json request = Json::object();
    request["to"] = toStd(to);
    request["subject"] = toStd(subject);
    request["text"] = toStd(text);
    if (replaceUid)
        request["replaceUid"] = *replaceUid;
    Json body;
    body = co_await m_dio.post(QStringLiteral("/mail/drafts"), request);
    std::optional<qint64> uid;
    if (body.is_object()) {
        const auto it = body.find("uid");
        if (it != body.end())
            uid = integerFromJson(*it, {.dropFraction = true});
    }
    co_return uid;
}

QCoro::Task<QByteArray> MailRemoteDataSource::downloadAttachment(qint64 uid, qint64 index,
                                                                 QString folder)
{
    // Index 0 of message 7 in "INBOX" is read from "/mail/messages/7/attachments/0?folder=INBOX",
    // as bytes with no JSON parsing.
    co_return co_await m_dio.getBytes(messagePath(uid) + QStringLiteral("/attachments/")
                                      + QString::number(index) + folderQuery(folder));
}

QCoro::Task<std::vector<MailAppPasswordEntity>> MailRemoteDataSource::listAppPasswords()
{
    Json body;
    body = co_await m_dio.get(QStringLiteral("/mail/app-passwords"));
    co_return MailAppPasswordEntity::listFromJson(body);
}

QCoro::Task<MailAppPasswordEntity> MailRemoteDataSource::createAppPassword(QString label)
{
    Json request = Json::object();
    request["label"] = toStd(label);
    Json body;
    body = co_await m_dio.post(QStringLiteral("/mail/app-passwords"), request);
    co_return MailAppPasswordEntity::fromJson(body);
}

QCoro::Task<> MailRemoteDataSource::revokeAppPassword(QString id)
{
    // Encoding keeps an id such as "a/b" within one segment, so the request cannot address a
    // different path.
    const QString path = QStringLiteral("/mail/app-passwords/") + pathSegment(id);
    co_await m_dio.del(path);
}

} // namespace orvel
