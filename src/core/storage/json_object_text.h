#pragma once

#include "core/storage/json_string_text.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/iso_utc_text.h"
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
    // `time.toIsoString()`'s text; a UTC time of the years 1-9999 is formatted here, straight
    // to the bytes (three per record for a calendar event), anything else by the time itself.
    JsonObjectText &time(std::string_view key, const IsoDateTime &time)
    {
        char buf[32];
        const size_t length = utcIsoText(time, buf);
        if (length == 0)
            return text(key, time.toIsoString());
        name(key);
        m_text += '"';
        m_text.append(buf, length);
        m_text += '"';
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
        // Most texts (ids, titles, names) are plain ASCII: copied as they are up to the first
        // character that is not, and only the rest goes through UTF-8 and the escaper.
        const char16_t *chars = reinterpret_cast<const char16_t *>(value.constData());
        const qsizetype size = value.size();
        qsizetype plain = 0;
        while (plain < size && chars[plain] < 0x80 && detail::kPlainJsonByte[chars[plain]])
            ++plain;
        if (plain == size) {
            m_text += '"';
            const size_t at = m_text.size();
            m_text.resize(at + size_t(size));
            for (qsizetype i = 0; i < size; ++i)
                m_text[at + size_t(i)] = char(chars[i]);
            m_text += '"';
            return;
        }
        const QByteArray utf8 = value.toUtf8();
        appendString(std::string_view(utf8.constData(), size_t(utf8.size())));
    }


    // Texts from QString are well-formed; the other callers give ASCII.
    void appendString(std::string_view utf8) { appendJsonString(m_text, utf8); }

    std::string m_text;
};

} // namespace orvel
