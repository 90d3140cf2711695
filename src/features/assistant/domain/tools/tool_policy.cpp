#include "features/assistant/domain/tools/tool_policy.h"

#include "features/assistant/domain/tools/outside_quote.h"
#include "features/assistant/domain/tools/tool_results.h"

#include <QSet>

namespace orvel {

QString quoteOthersWords(const QString &name, const QString &result)
{
    // The reading tools whose answers hold other people's words, and transcribing (asked
    // first, but its answer is other people's words all the same).
    static const QSet<QString> readers{
        QStringLiteral("search_contacts"),  QStringLiteral("get_conversations"),
        QStringLiteral("get_contacts"),     QStringLiteral("get_messages"),
        QStringLiteral("list_pinned"),      QStringLiteral("get_contact_requests"),
        QStringLiteral("messenger_read_recent"), QStringLiteral("get_notes"),
        QStringLiteral("get_events"),       QStringLiteral("get_call_history"),
        QStringLiteral("get_meetings"),     QStringLiteral("get_meeting_summary"),
        QStringLiteral("read_room_chat"),   QStringLiteral("check_mail"),
        QStringLiteral("read_mail"),        QStringLiteral("transcribe_voice_message"),
        QStringLiteral("get_analyst_result"),
    };
    if (!readers.contains(name))
        return result;
    Json parsed = Json::parse(toStd(result), nullptr, false);
    // The room chat's refusals are plain sentences of the client's own.
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
        return result;
    return encodeToolResult(quoteOutsideRecords(std::move(parsed)));
}

} // namespace orvel
