#pragma once

#include "core/services/call_state_service.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice/data/video_effects_service.h"

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
