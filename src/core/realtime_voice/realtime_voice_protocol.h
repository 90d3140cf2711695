#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace orvel {

// Incoming messages larger than this are refused by the socket.
inline constexpr qint64 kRealtimeMaxMessageBytes = 16 * 1024 * 1024;
// Five minutes of 24 kHz mono 16-bit answer audio.
inline constexpr qint64 kRealtimeMaxAnswerBytes = 14'400'000;
// A tool call's gathered argument text.
inline constexpr qint64 kRealtimeMaxArgumentBytes = 1024 * 1024;
// The opener connects within this time or fails.
inline constexpr int kRealtimeConnectTimeoutMs = 10'000;

// The proxy's address on an API base: "wss" for https, "ws" for http, path
// "/voice/realtime-proxy", "token" and (when set and not empty) "billingSessionId", each value
// percent-encoded on its own. The address carries the access token: never log it.
QUrl realtimeProxyUrl(const QUrl &apiBase, const QString &token,
                      const std::optional<QString> &billingSessionId = std::nullopt);
// A text with every "token=" value replaced by "***", for error views and log lines.
QString redactRealtimeSecrets(QString text);

// Server events the client acts on; every member was present with the right type or absent.
namespace rt {
struct AudioDelta
{
    QByteArray pcm; // decoded, never empty
};
struct AudioDone
{
};
struct TranscriptDelta
{
    QString itemId;
    QString delta;
};
struct TranscriptDone
{
    QString itemId;
    QString transcript;
};
struct ItemCreated
{
    QString id;
    QString role;
    QString type;   // "message", "function_call_output", ...
    QString callId; // of a function call output
};
struct ItemDeleted
{
    QString itemId;
};
struct UserTranscript
{
    QString itemId;
    QString transcript;
    std::optional<QString> language;
};
struct CallArgumentsDelta
{
    std::optional<QString> callId;
    std::optional<QString> name;
    QString delta;
    std::optional<QString> responseId;
};
struct CallArgumentsDone
{
    std::optional<QString> callId;
    std::optional<QString> name;
    std::optional<QString> arguments;
    std::optional<QString> responseId;
};
// The service started a response (an answer of the model), named by its id.
struct ResponseCreated
{
    QString responseId;
};
struct ResponseDone
{
};
} // namespace rt

using RealtimeServerEvent =
    std::variant<rt::AudioDelta, rt::AudioDone, rt::TranscriptDelta, rt::TranscriptDone,
                 rt::ItemCreated, rt::ItemDeleted, rt::UserTranscript, rt::CallArgumentsDelta,
                 rt::CallArgumentsDone, rt::ResponseCreated, rt::ResponseDone>;

// One incoming text frame as an event. None for frames that are not a JSON object, have a
// member of another type than the protocol states, carry an audio delta that is empty or not
// Base64, or whose type the client does not act on.
std::optional<RealtimeServerEvent> decodeRealtimeFrame(const QByteArray &utf8);

// A completed tool call. `argumentsTooLong`: the gathered text passed the bound and was cut
// off; the call is to be answered with an error.
struct RealtimeFunctionCall
{
    QString callId;
    QString name;
    QString arguments;
    bool argumentsTooLong = false;
    // The response (the model's answer) that made the call; empty when the service named none.
    QString responseId;
    bool operator==(const RealtimeFunctionCall &) const = default;
};

// Gathers one tool call at a time from its argument deltas: the first id and name held win,
// the done event's own values win over both and over the gathered text.
class FunctionCallGatherer
{
public:
    void add(const rt::CallArgumentsDelta &delta);
    RealtimeFunctionCall finish(const rt::CallArgumentsDone &done);
    void reset();

private:
    std::optional<QString> m_callId;
    std::optional<QString> m_name;
    std::optional<QString> m_responseId;
    QString m_arguments;
    qint64 m_bytes = 0;
    bool m_tooLong = false;
};

// The answer's PCM in arrival order, bounded: deltas past the bound are dropped (logged once)
// and what came before still plays.
class RealtimeAnswerBuffer
{
public:
    explicit RealtimeAnswerBuffer(qint64 maxBytes = kRealtimeMaxAnswerBytes) : m_max(maxBytes) {}
    void append(const QByteArray &pcm);
    QByteArray take();
    void clear();
    bool isEmpty() const { return m_bytes.isEmpty(); }
    qint64 size() const { return m_bytes.size(); }

private:
    qint64 m_max;
    QByteArray m_bytes;
    bool m_overflowLogged = false;
};

// Client events, as the proxy expects them (members in this order).
namespace rtevent {
Json sessionUpdate(const Json &session);
Json audioAppend(const QByteArray &pcm);
Json audioClear();
// `itemId`, when given, names the item, so that the service's announcement of it can be told
// from the user's speech.
Json userText(const QString &text, const std::optional<QString> &itemId = std::nullopt);
Json functionCallOutput(const QString &callId, const QString &output);
Json responseCreate();
} // namespace rtevent

} // namespace orvel
