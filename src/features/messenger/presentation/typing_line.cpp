/*
 * Picks the single line shown while others type: the first text holding a status emoji wins
 * outright, otherwise the number of texts selects the localized wording.
 */
#include "typing_line.h"

#include "l10n/localization.h"

namespace orvel {

QString typingLine(const QStringList &texts)
{
    static const QStringList statusMarks{
        QStringLiteral("🔍"), QStringLiteral("🌐"), QStringLiteral("📊"),
        QStringLiteral("📋"), QStringLiteral("🤔"), QStringLiteral("🚀")};
    // With "Ann" and "🔍 Searching", the second text is returned alone and Ann is not mentioned.
    for (const QString &text : texts)
        for (const QString &mark : statusMarks)
            if (text.contains(mark))
                return text;
    const AppLocalizations &l10n = Localization::instance().current();
    if (texts.isEmpty())
        return l10n.chatIsTyping();
    if (texts.size() == 1)
        return l10n.chatUserIsTyping(texts.first());
    return l10n.chatUsersAreTyping(texts.join(QStringLiteral(", ")));
}

} // namespace orvel
