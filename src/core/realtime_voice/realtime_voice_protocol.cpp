/*
 * Holds the rules of the voice protocol without any transport: building and redacting the proxy
 * address, decoding server frames, collecting what arrives in pieces, and encoding client events.
 * decodeRealtimeFrame() yields one typed event or nothing. Argument deltas then go through
 * FunctionCallGatherer::add() until finish() returns the call and resets the gatherer, while audio
 * collects in RealtimeAnswerBuffer until take() or clear(). Both collectors are bounded and
 * remember an overflow until they are reset.
 */
#include "core/realtime_voice/realtime_voice_protocol.h"

#include "core/utils/json_bounded.h"
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcRealtimeVoice, "orvel.realtime_voice")

namespace orvel {

namespace {

QString encodeQueryValue(const QString &value)
{
    // Everything but the unreserved characters, so "+", "&", "/" and blanks cannot change the
    // query's shape or meaning.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A reader that throws on a member of the wrong type; the whole frame is then dropped.
struct FrameReader
{
    // Only a reference: the Json must outlive the reader.
    const Json &object;

    // A missing member and a JSON null both give nullopt; a number or an object under the key
    // throws.
    std::optional<QString> optText(const char *key) const
    {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            throw JsonFormatError(key);
        return toQString(it->get_ref<const std::string &>());
    }
    // For members where absent and empty mean the same to the caller; use optText() where the
    // difference matters.
    QString text(const char *key) const { return optText(key).value_or(QString()); }
};

} // namespace

QUrl realtimeProxyUrl(const QUrl &apiBase, const QString &token,
                      const std::optional<QString> &billingSessionId)
{
    QUrl url;
    // Only "http" gives the unencrypted scheme; anything else, an empty scheme included, becomes
    // "wss".
    url.setScheme(apiBase.scheme() == QLatin1String("http") ? QStringLiteral("ws")
                                                             : QStringLiteral("wss"));
    url.setHost(apiBase.host());
    // QUrl reports -1 when the address names no port; the scheme's default then applies.
    if (apiBase.port() != -1)
        url.setPort(apiBase.port());
    // Replaces the path: one on the API base is not carried over.
    url.setPath(QStringLiteral("/voice/realtime-proxy"));
    QString query = QStringLiteral("token=") + encodeQueryValue(token);
    if (billingSessionId && !billingSessionId->isEmpty())
        query += QStringLiteral("&billingSessionId=") + encodeQueryValue(*billingSessionId);
    // The values are already encoded, a token "a+b" being "a%2Bb" here, and strict mode takes the
    // text as it stands instead of repairing it.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString redactRealtimeSecrets(QString text)
{
    // The value ends at "&", a blank or a quote, so "token=abc&billingSessionId=7" becomes
    // "token=***&billingSessionId=7" and the rest stays readable.
    static const QRegularExpression token(QStringLiteral("token=[^&\\s\"']*"));
    return text.replace(token, QStringLiteral("token=***"));
}

std::optional<RealtimeServerEvent> decodeRealtimeFrame(const QByteArray &utf8)
{
    std::optional<Json> parsed = parseBoundedJson(utf8);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Json json = std::move(*parsed);
    const FrameReader r{json};
    try {
        const QString type = r.text("type");
        if (type == QLatin1String("response.audio.delta")) {
            const QString delta = r.text("delta");
            if (delta.isEmpty())
                return std::nullopt;
            // Without the abort option Qt skips invalid characters, which would shift the bytes
            // after them and turn the samples into noise.
            const auto decoded = QByteArray::fromBase64Encoding(
                delta.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                return std::nullopt;
            return rt::AudioDelta{decoded.decoded};
        }
        if (type == QLatin1String("response.audio.done"))
            return rt::AudioDone{};
        if (type == QLatin1String("response.audio_transcript.delta"))
            return rt::TranscriptDelta{r.text("item_id"), r.text("delta")};
        if (type == QLatin1String("response.audio_transcript.done"))
            return rt::TranscriptDone{r.text("item_id"), r.text("transcript")};
        if (type == QLatin1String("conversation.item.created")) {
            // A missing item still counts as an event, with empty fields; an item that is not an
            // object drops the frame.
            const auto it = json.find("item");
            if (it == json.end() || it->is_null())
                return rt::ItemCreated{};
            if (!it->is_object())
                return std::nullopt;
            const FrameReader item{*it};
            return rt::ItemCreated{item.text("id"), item.text("role"), item.text("type"),
                                   item.text("call_id")};
        }
        if (type == QLatin1String("conversation.item.deleted"))
            return rt::ItemDeleted{r.text("item_id")};
        if (type == QLatin1String("conversation.item.input_audio_transcription.completed"))
            return rt::UserTranscript{r.text("item_id"), r.text("transcript"),
                                      r.optText("language")};
        // Optional members stay optional, so the gatherer can tell a value not sent from an empty
        // one.
        if (type == QLatin1String("response.function_call_arguments.delta"))
            return rt::CallArgumentsDelta{r.optText("call_id"), r.optText("name"),
                                          r.text("delta"), r.optText("response_id")};
        if (type == QLatin1String("response.function_call_arguments.done"))
            return rt::CallArgumentsDone{r.optText("call_id"), r.optText("name"),
                                         r.optText("arguments"), r.optText("response_id")};
        if (type == QLatin1String("response.created")) {
            // The start of a response is reported even without a usable "response" object; its id
            // is then empty.
            const auto it = json.find("response");
            if (it == json.end() || !it->is_object())
                return rt::ResponseCreated{};
            return rt::ResponseCreated{FrameReader{*it}.text("id")};
        }
        if (type == QLatin1String("response.done"))
            return rt::ResponseDone{};
    } catch (const JsonFormatError &) {
    }
    // Reached by types not handled above and by frames whose reader threw.
    return std::nullopt;
}

void FunctionCallGatherer::add(const rt::CallArgumentsDelta &delta)
{
    // Ids and name are taken before the overflow check, so a refused call can still be answered by
    // its id.
    if (!m_callId && delta.callId)
        m_callId = delta.callId;
    if (!m_name && delta.name)
        m_name = delta.name;
    if (!m_responseId && delta.responseId)
        m_responseId = delta.responseId;
    if (m_tooLong)
        return;
    // The bound counts UTF-8 bytes, not characters: "é" adds 2.
    const qint64 bytes = delta.delta.toUtf8().size();
    // Exactly 1,048,576 bytes still fit. With 1,048,570 held, a delta of 6 is kept and one of 7
    // refuses the call, clearing what was gathered so that no cut JSON reaches a tool.
    if (m_bytes + bytes > kRealtimeMaxArgumentBytes) {
        m_tooLong = true;
        m_arguments.clear();
        qCWarning(lcRealtimeVoice).noquote()
            << "[RealtimeVoice] function call arguments over the bound, call refused";
        return;
    }
    m_bytes += bytes;
    m_arguments += delta.delta;
}

RealtimeFunctionCall FunctionCallGatherer::finish(const rt::CallArgumentsDone &done)
{
    RealtimeFunctionCall call;
    // Only an absent value falls back to the gathered one; an empty text in the done event wins.
    call.callId = done.callId.value_or(m_callId.value_or(QString()));
    call.name = done.name.value_or(m_name.value_or(QString()));
    call.responseId = done.responseId.value_or(m_responseId.value_or(QString()));
    // A full text in the done event is judged by its own size, so the call can succeed even when
    // the deltas overflowed.
    if (done.arguments) {
        call.argumentsTooLong = done.arguments->toUtf8().size() > kRealtimeMaxArgumentBytes;
        if (!call.argumentsTooLong)
            call.arguments = *done.arguments;
    } else {
        call.arguments = m_arguments;
        call.argumentsTooLong = m_tooLong;
    }
    reset();
    return call;
}

void FunctionCallGatherer::reset()
{
    m_callId.reset();
    m_name.reset();
    m_responseId.reset();
    m_arguments.clear();
    m_bytes = 0;
    m_tooLong = false;
}

void RealtimeAnswerBuffer::append(const QByteArray &pcm)
{
    if (m_overflowLogged)
        return; // once over, the rest of this answer is dropped: no gap inside what plays
    // A piece is stored whole or not at all. With the default bound, 14,399,000 bytes held accept
    // 1,000 more but not 1,002.
    if (m_bytes.size() + pcm.size() > m_max) {
        {
            m_overflowLogged = true;
            qCWarning(lcRealtimeVoice).noquote()
                << "[RealtimeVoice] answer audio over the bound, later pieces dropped";
        }
        return;
    }
    m_bytes.append(pcm);
}

QByteArray RealtimeAnswerBuffer::take()
{
    QByteArray out = std::move(m_bytes);
    // A moved-from array has no promised content, so it is emptied explicitly; clearing the flag
    // lets the next answer be stored.
    m_bytes = QByteArray();
    m_overflowLogged = false;
    return out;
}

void RealtimeAnswerBuffer::clear()
{
    m_bytes.clear();
    m_overflowLogged = false;
}

namespace rtevent {

Json sessionUpdate(const Json &session)
{
    Json e = Json::object();
    e["type"] = "session.update";
    e["session"] = session;
    return e;
}

Json audioAppend(const QByteArray &pcm)
{
    // Base64 makes 4 characters of every 3 bytes: 4,800 bytes of sound become 6,400 characters.
    Json e = Json::object();
    e["type"] = "input_audio_buffer.append";
    e["audio"] = pcm.toBase64().toStdString();
    return e;
}

Json audioClear()
{
    // A list holding one pair that starts with a text becomes an object, not an array.
    return Json{{"type", "input_audio_buffer.clear"}};
}

Json userText(const QString &text, const std::optional<QString> &itemId)
{
    Json part = Json::object();
    part["type"] = "input_text";
    part["text"] = toStd(text);
    Json item = Json::object();
    // Without an id the member is left out, not sent empty.
    if (itemId)
        item["id"] = toStd(*itemId);
    item["type"] = "message";
    item["role"] = "user";
    item["content"] = Json::array({part});
    Json e = Json::object();
    e["type"] = "conversation.item.create";
    e["item"] = item;
    return e;
}

// `callId` must be the one from the gathered call, as it ties the output to the request.
Json functionCallOutput(const QString &callId, const QString &output)
{
    Json item = Json::object();
    item["type"] = "function_call_output";
    item["call_id"] = toStd(callId);
    item["output"] = toStd(output);
    Json e = Json::object();
    e["type"] = "conversation.item.create";
    e["item"] = item;
    return e;
}

Json responseCreate()
{
    return Json{{"type", "response.create"}};
}

} // namespace rtevent

} // namespace orvel
