/*
 * Builds and reads the JSON that a voice session and its tools exchange: arguments come in, and
 * tool descriptions, answers and session settings go out. The functions keep no state between
 * calls. A tool's listed events can pass through toLocalTimes(), which edits them in place and
 * leaves the conversion to voice_time.
 */
#include "voice_tools.h"

#include "voice_time.h"

#include <stdexcept>

namespace orvel::voice_tools {

namespace {

// The time fields of a listed event.
constexpr const char *kListTimes[] = {"startAt", "endAt"};

} // namespace

std::optional<QString> textArg(const Json &args, const char *key)
{
    // The presence test comes first because args is const, so indexing cannot add a missing key.
    if (!args.contains(key) || args[key].is_null())
        return std::nullopt;
    if (!args[key].is_string())
        throw std::runtime_error(std::string(key) + " must be a string");
    return QString::fromStdString(args[key].get<std::string>());
}

Json functionTool(const char *name, const char *description, Json properties,
                  std::optional<Json> required)
{
    Json parameters{{"type", "object"}, {"properties", std::move(properties)}};
    // Without a list the key is left out altogether, not written as null or as an empty array.
    if (required)
        parameters["required"] = *required;
    return Json{{"type", "function"},
                {"name", name},
                {"description", description},
                {"parameters", std::move(parameters)}};
}

Json okAnswer()
{
    return Json{{"ok", true}};
}

Json errorAnswer(const char *text)
{
    return Json{{"error", text}};
}

void toLocalTimes(Json &events)
{
    // Anything but an array, such as an error object, stays untouched.
    if (!events.is_array())
        return;
    for (Json &e : events) {
        if (!e.is_object())
            continue;
        for (const char *key : kListTimes) {
            // A time that is missing, not a text or not parseable keeps its old value, so one odd
            // entry stops neither its event nor the rest of the list.
            if (e.contains(key) && e[key].is_string())
                if (const std::optional<QString> local =
                        voice_time::toLocalText(QString::fromStdString(e[key].get<std::string>())))
                    e[key] = local->toStdString();
        }
    }
}

Json screenSessionSettings(const QString &instructions, Json transcription, Json tools)
{
    Json session = Json::object();
    session["modalities"] = Json::array({"text", "audio"});
    session["instructions"] = instructions.toStdString();
    session["voice"] = "alloy";
    session["input_audio_format"] = "pcm16";
    session["output_audio_format"] = "pcm16";
    session["input_audio_transcription"] = std::move(transcription);
    Json vad = Json::object();
    vad["type"] = "server_vad";
    vad["threshold"] = 0.5;
    vad["prefix_padding_ms"] = 300;
    vad["silence_duration_ms"] = 700;
    session["turn_detection"] = vad;
    session["tools"] = std::move(tools);
    session["tool_choice"] = "auto";
    return session;
}

} // namespace orvel::voice_tools
