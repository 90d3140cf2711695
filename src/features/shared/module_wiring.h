#pragma once

#include "core/api/dio_client.h"
#include "core/modules/view_model_sources.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvel {

struct RealtimeVoiceDeps;

// Wiring more than one feature's module uses.

// The signed-in access token, read when asked; none while the store is closed or signed out.
std::function<std::optional<QString>()> accessTokenOf(const std::shared_ptr<ViewModelSources> &src);

// The realtime voice proxy on the primary API base; empty while no base is known.
QUrl voiceProxyBase(ServiceRegistry &registry);

// What the calendar's and the notes' voice assistants share: the signed-in token, the proxy
// on the primary API base, the machine's audio, the interface language, the answer folder, and
// GET and POST on the API client (failing once the client is gone).
void fillScreenVoiceDeps(RealtimeVoiceDeps &v, const std::shared_ptr<ViewModelSources> &src,
                         DioClient *dio);

// A coroutine of its own, so the request outlives the function object that started it.
QCoro::Task<Json> postThrough(QPointer<DioClient> client, QString path, Json body);

} // namespace orvel
