/*
 * Keeps three small pieces of messenger state, each in its own box of a shared store: the sync
 * cursor, the saved conversation's id and the unsent drafts. All three read through one helper
 * that treats a missing or non-text value as absent. They differ in how failures surface, and only
 * the drafts need init to have run before anything is read or written.
 */
#include "messenger_small_stores.h"

#include "core/storage/box_store.h"
#include "core/utils/logging.h"

namespace orvel {

namespace {

const QString kCursor = QStringLiteral("cursor");
const QString kId = QStringLiteral("id");

// A value of another type gives nothing instead of letting the JSON conversion throw.
std::optional<QString> textAt(const Box &box, const QString &key)
{
    const Json *value = box.find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get<std::string>());
}

} // namespace

std::optional<QString> SyncCursorStorage::read() const
{
    return textAt(m_store.box(kBoxName), kCursor);
}

void SyncCursorStorage::write(const QString &cursor)
{
    m_store.box(kBoxName).put(kCursor, Json(toStd(cursor)));
}

void SyncCursorStorage::clear()
{
    m_store.box(kBoxName).clear();
}

std::optional<QString> SavedConversationIdCache::read() const
{
    try {
        return textAt(m_store.box(kBoxName), kId);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void SavedConversationIdCache::write(const QString &id)
{
    try {
        m_store.box(kBoxName).put(kId, Json(toStd(id)));
    } catch (const std::exception &e) {
        qCWarning(lcStorage).noquote() << "[Storage] saved conversation id not stored:" << e.what();
    }
}

void SavedConversationIdCache::clear()
{
    m_store.box(kBoxName).clear();
}

QCoro::Task<> MessageDraftService::init()
{
    m_store.preloadRecreating({kBoxName});
    // Set only after the preload returns, so if that throws the drafts stay switched off.
    m_ready = true;
    co_return;
}

std::optional<QString> MessageDraftService::getDraft(const QString &draftKey) const
{
    if (!m_ready)
        return std::nullopt;
    auto text = textAt(m_store.box(kBoxName), draftKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

bool MessageDraftService::saveDraft(const QString &draftKey, const QString &text)
{
    // Reports true although nothing is stored, because false is reserved for a refused write.
    if (!m_ready)
        return true;
    return m_writes.run([&] {
        Box &box = m_store.box(kBoxName);
        // Trimming only decides between the two cases: "  " removes the draft, while " hi " is
        // stored with its spaces.
        if (text.trimmed().isEmpty())
            box.remove(draftKey);
        else
            box.put(draftKey, Json(toStd(text)));
    });
}

void MessageDraftService::clear()
{
    if (!m_ready)
        return;
    m_store.box(kBoxName).clear();
}

} // namespace orvel
