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
    return text;
}

void AssistantDraftStorage::save(const QString &text)
{
    // A failed write keeps the previous draft; nothing is shown for it.
    try {
        if (text.trimmed().isEmpty())
            m_box.remove(kKey);
        else
            m_box.put(kKey, Json(toStd(text)));
    } catch (const std::exception &) {
    }
}

void AssistantDraftStorage::clear()
{
    try {
        m_box.remove(kKey);
    } catch (const std::exception &) {
    }
}

} // namespace orvel
