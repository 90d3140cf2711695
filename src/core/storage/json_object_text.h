#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace orvel {

// Writes the compact text of a JSON object member by member: the same text `Json::dump()`
// gives for the object built with the same members in the same order, without building it.
// For records written often (every refreshed entry), where the tree was built only to be
// dumped and dropped. Keys are plain ASCII names and are written as given.
class JsonObjectText
{
public:
    explicit JsonObjectText(size_t reserve = 512)
    {
        m_text.reserve(reserve);
        m_text += '{';
    }

    JsonObjectText &text(std::string_view key, const QString &value)
    {
        name(key);
        appendString(value);
        return *this;
    }
    JsonObjectText &text(std::string_view key, std::string_view utf8)
    {
        name(key);
        appendString(utf8);
        return *this;
    }
    JsonObjectText &flag(std::string_view key, bool value)
    {
        name(key);
        m_text += value ? "true" : "false";
        return *this;
    }
    JsonObjectText &null(std::string_view key)
    {
        name(key);
        m_text += "null";
        return *this;
    }
    JsonObjectText &value(std::string_view key, const Json &value)
    {
        name(key);
        m_text += value.dump();
        return *this;
    }
    JsonObjectText &texts(std::string_view key, const QStringList &values)
    {
        name(key);
        m_text += '[';
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                m_text += ',';
            appendString(values[i]);
        }
        m_text += ']';
        return *this;
    }

    // The finished text; the writer is spent.
    std::string take()
    {
        m_text += '}';
        return std::move(m_text);
    }

private:
    void name(std::string_view key)
    {
        if (m_text.size() > 1)
            m_text += ',';
        m_text += '"';
        m_text += key;
        m_text += "\":";
    }

    void appendString(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        appendString(std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    // As the library escapes with ensure_ascii off: quote, backslash and control characters;
    // everything else (UTF-8 included) as it is.
    void appendString(std::string_view utf8)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_text += '"';
        size_t plain = 0;
        for (size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_text.append(utf8.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '"': m_text += "\\\""; break;
            case '\\': m_text += "\\\\"; break;
            case '\b': m_text += "\\b"; break;
            case '\f': m_text += "\\f"; break;
            case '\n': m_text += "\\n"; break;
            case '\r': m_text += "\\r"; break;
            case '\t': m_text += "\\t"; break;
            default:
                m_text += "\\u00";
                m_text += kHex[c >> 4];
                m_text += kHex[c & 0xf];
            }
        }
        m_text.append(utf8.data() + plain, utf8.size() - plain);
        m_text += '"';
    }

    std::string m_text;
};

} // namespace orvel
