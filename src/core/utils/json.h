#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace orvel {

// Ordered so documents keep their key order, and so 5 and 5.0 stay apart.
using Json = nlohmann::ordered_json;

// A value that does not have the shape a reader expects; names the offending field.
class JsonFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline std::string toStd(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

inline QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The compact text of a JSON value.
inline QString dumpJson(const Json &value)
{
    return toQString(value.dump());
}

inline QByteArray dumpJsonBytes(const Json &value)
{
    const std::string text = value.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Parses JSON text; nullopt when it is not valid JSON.
inline std::optional<Json> parseJson(const QByteArray &text)
{
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

inline std::optional<Json> parseJson(const QString &text)
{
    return parseJson(text.toUtf8());
}

// The string at `key` of an object, or nullopt when absent, null or not a string.
inline std::optional<QString> stringAt(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

} // namespace orvel
