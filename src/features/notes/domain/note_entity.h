#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

enum class NoteSource { manual, assistant };

QString noteSourceWireName(NoteSource source); // "MANUAL", "ASSISTANT"

// A note as this client keeps it: the service's fields plus the local pending mark and
// the service's copy after a conflicting edit.
struct NoteEntity
{
    QString id;
    QString title;
    QString content;
    NoteSource source = NoteSource::manual;
    IsoDateTime createdAt;
    IsoDateTime updatedAt;
    bool localPending = false;
    std::optional<Json> conflictedWith; // an object

    // The local form. Throws JsonFormatError naming the field.
    static NoteEntity fromJson(const Json &json);
    Json toJson() const;
    // The service's form: null title/content read as empty, any source other than
    // "ASSISTANT" reads as manual.
    static NoteEntity fromServerJson(const Json &json);

    bool operator==(const NoteEntity &other) const;
};

} // namespace orvel
