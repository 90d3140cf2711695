/*
 * Small steps a voice session takes around its connection: getting the token and the connection,
 * wiring the signals, and choosing where an answer is saved. The first two throw when they cannot
 * deliver, so a session can treat them like a failed open, while saveVoiceAnswer() returns its
 * failure as text.
 */
#include "realtime_voice_session.h"

#include "core/storage/whole_file.h"
#include "core/utils/private_temp_dir.h"


namespace orvel {

QString requireVoiceToken(const std::function<std::optional<QString>()> &accessToken)
{
    // A missing callback, no token and an empty token all end in the same error.
    const std::optional<QString> token = accessToken ? accessToken() : std::nullopt;
    if (!token || token->isEmpty())
        throw std::runtime_error("Not authenticated");
    return *token;
}

std::unique_ptr<RealtimeVoiceConnection>
makeVoiceConnection(const std::function<std::unique_ptr<RealtimeVoiceConnection>()> &make)
{
    if (!make)
        throw std::runtime_error("No voice connection");
    return make();
}

void wireVoiceConnection(RealtimeVoiceConnection *connection, QObject *context,
                         const RealtimeVoiceHandlers &handlers)
{
    // An empty std::function would throw when the signal called it, hence the check before each
    // connect.
    if (handlers.serverEvent)
        QObject::connect(connection, &RealtimeVoiceConnection::serverEvent, context,
                         handlers.serverEvent);
    if (handlers.functionCall)
        QObject::connect(connection, &RealtimeVoiceConnection::functionCall, context,
                         handlers.functionCall);
    if (handlers.closed)
        QObject::connect(connection, &RealtimeVoiceConnection::closed, context, handlers.closed);
    // The handler takes no argument, so the error text is dropped here.
    if (handlers.failed)
        QObject::connect(connection, &RealtimeVoiceConnection::failed, context,
                         [failed = handlers.failed](const QString &) { failed(); });
}

QString voiceAnswerDir(const QString &given)
{
    return given.isEmpty() ? privateTempDir() : given;
}

QString saveVoiceAnswer(const QString &path, const QByteArray &pcm)
{
    try {
        // A cut answer would play its first part as if it were all.
        writeWholeFile(path, makeWav(pcm));
        // Only FileNotKeptError becomes text; other exceptions pass to the caller.
        return {};
    } catch (const FileNotKeptError &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace orvel
