#pragma once

#include "core/storage/store_write.h"

#include <QString>
#include <optional>

namespace orvel {

class Box;

// The one unsent text of the assistant's input bar, as typed, under "draft" in its box.
class AssistantDraftStorage
{
public:
    explicit AssistantDraftStorage(Box &box) : m_box(box) {}
    Box &box() const { return m_box; }

    // The stored draft; nullopt when absent or blank.
    std::optional<QString> read() const;
    // Stores the text unchanged, or deletes the draft when the text is blank.
    void save(const QString &text);
    void clear();

private:
    Box &m_box;
    StoreWriteGuard m_writes{QStringLiteral("assistant draft")};
};

} // namespace orvel
