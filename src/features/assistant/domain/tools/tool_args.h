#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace orvel {

// A tool call that cannot go on: its text becomes the call's answer {"error": text}.
class ToolError : public std::runtime_error
{
public:
    explicit ToolError(const QString &message) : std::runtime_error(toStd(message)) {}
};

// The arguments of one tool call as the model sent them: untrusted. Every reader applies one
// rule; a value that breaks it throws ToolError naming the argument (never quoting it), before
// the tool has sent anything. A key that is missing reads as null; arguments that are not an
// object read as an empty map.
class ToolArgs
{
public:
    explicit ToolArgs(Json args) : m_args(args.is_object() ? std::move(args) : Json::object()) {}

    const Json &raw() const { return m_args; }

    // Must be a JSON string.
    QString requiredText(const char *key) const;
    // Null or missing: `fallback`; any other non-string fails.
    QString optionalText(const char *key, const QString &fallback = {}) const;
    std::optional<QString> optionalTextOrNone(const char *key) const;
    // A JSON integer (5.0 and 5.5 fail); null or missing: `fallback`.
    qint64 integer(const char *key, qint64 fallback) const;
    // Any JSON number, its fraction dropped toward zero; null or missing: `fallback`.
    qint64 number(const char *key, qint64 fallback) const;
    // True only for the JSON value true; anything else (the text "true" too) is false.
    bool flag(const char *key) const;
    // Must be a JSON boolean.
    bool boolean(const char *key) const;
    // A text that must be one of `allowed` (the schema's choices): anything else fails, and
    // is never read as another of them.
    QString choice(const char *key, const QStringList &allowed) const;
    // A list of texts; null or missing: empty; anything else fails.
    QStringList textList(const char *key) const;
    // A value sent on unchanged: null when missing, else it must have the JSON type the
    // schema gives ("string" or "array" of strings).
    Json textOrNull(const char *key) const;
    Json textListOrNull(const char *key) const;

    // A value that goes into a request path: a non-empty text other than "." and "..", else
    // "<key> required". Returns the raw text (for events and answers).
    QString pathText(const char *key) const;
    // The same value percent-encoded as one path segment.
    QString pathSegmentOf(const char *key) const;
    // A value read otherwise that also goes into a path.
    static QString checkedSegment(const char *key, const QString &value);

    // What a question shows of a value is what is sent, byte for byte. A value that is one
    // line by its nature (a subject, a title, a name, an address) is refused when it holds a
    // line break, another control character or a direction control; it is returned unchanged.
    static QString oneLine(const char *key, const QString &value);
    // A text where line breaks belong (a message, a description) is refused when it holds a
    // control character other than a tab or a line break; it is returned as the question
    // shows it and as it is then sent (shownBlock: every break a "\n", a run of blank lines
    // one, no direction controls).
    static QString textBlock(const char *key, const QString &value);

private:
    const Json *find(const char *key) const;

    Json m_args;
};

} // namespace orvel
