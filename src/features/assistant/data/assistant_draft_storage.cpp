/*
 * Keeps a single unsent text under one fixed key, so a new save replaces the one before. Blank
 * text counts as no draft on both sides: save removes the entry, and read answers nullopt.
 */
#include "features/assistant/data/assistant_draft_storage.h"

#include "core/storage/box_store.h"

namespace orvel {

namespace {
const QString kKey = QStringLiteral("draft");
}

std::optional<QString> AssistantDraftStorage::read() const
{
    const std::optional<Json> stored = m_box.get(kKey);
    if (!stored || !stored->is_string())
        return std::nullopt;
    const QString text = toQString(stored->get<std::string>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Returned untrimmed: " hi " keeps its spaces, because trimming only decides whether the text
    // is blank.
    return text;
}

void AssistantDraftStorage::save(const QString &text)
{
    // A refused write keeps the previous draft; the text stays in the input bar.
    m_writes.run([&] {
        if (text.trimmed().isEmpty())
            m_box.remove(kKey);
        else
            m_box.put(kKey, Json(toStd(text)));
    });
}

void AssistantDraftStorage::clear()
{
    m_writes.run([&] { m_box.remove(kKey); });
}

} // namespace orvel
