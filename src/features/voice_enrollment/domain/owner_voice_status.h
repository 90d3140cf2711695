#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace orvel {

// Whether the voice gate holds a sample of the owner's voice.
struct OwnerVoiceStatus
{
    bool enrolled = false;
    std::optional<QString> speakerId;
    std::optional<QDateTime> enrolledAt;

    // Throws JsonFormatError: "enrolled" missing or not a boolean, "enrolledAt" not ISO-8601.
    static OwnerVoiceStatus fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const OwnerVoiceStatus &) const = default;
};

} // namespace orvel
