#pragma once

#include "core/services/call_state_service.h"
#include "features/voice/data/video_effects_service.h"

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The room's chat over REST.
class RoomChatApi
{
public:
    explicit RoomChatApi(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

} // namespace orvel
