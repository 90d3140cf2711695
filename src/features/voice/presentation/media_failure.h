#pragma once

#include "core/media/media_room.h"

#include <QString>
#include <exception>

namespace orvel::voicecall {

// The screen text key that says why a device of the call could not be switched; the error's
// own text is for the log only.
inline QString mediaFailureKey(const std::exception &error)
{
    const auto *media = dynamic_cast<const MediaError *>(&error);
    switch (media ? media->kind() : MediaError::Kind::Other) {
    case MediaError::Kind::NoMicrophone:
        return QStringLiteral("voiceNoMicrophone");
    case MediaError::Kind::NoCamera:
        return QStringLiteral("voiceNoCamera");
    case MediaError::Kind::NotConnected:
        return QStringLiteral("voiceMediaNotConnected");
    case MediaError::Kind::TimedOut:
        return QStringLiteral("voiceMediaTimedOut");
    case MediaError::Kind::NoScreen:
    case MediaError::Kind::DeviceFailed:
    case MediaError::Kind::Other:
        break;
    }
    return QStringLiteral("voiceDeviceFailed");
}

} // namespace orvel::voicecall
