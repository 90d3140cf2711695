/*
 * Fills the dependencies of a voice assistant with closures and pointers taken from the shared
 * sources and the registry. The token is looked up at each call, while the proxy base, devices and
 * scope are fixed when the deps are filled. The API client is held through QPointer, so the
 * closures notice when it has been destroyed.
 */
#include "features/shared/module_wiring.h"

#include "core/api/endpoint_service.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/modules/app_scope.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/realtime_voice/realtime_voice_session.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/private_temp_dir.h"

namespace orvel {

std::function<std::optional<QString>()> accessTokenOf(const std::shared_ptr<ViewModelSources> &src)
{
    // Holding `src` by value keeps the sources alive as long as the closure; an unset accessor and
    // a null store both give no token.
    return [src]() -> std::optional<QString> {
        SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
        return storage ? storage->getAccessToken() : std::nullopt;
    };
}

QUrl voiceProxyBase(ServiceRegistry &registry)
{
    EndpointService *endpoints = registered<EndpointService>(registry);
    if (!endpoints || endpoints->candidates().isEmpty())
        return {};
    return QUrl(EndpointConfig::normalize(endpoints->candidates().first()));
}

void fillScreenVoiceDeps(RealtimeVoiceDeps &v, const std::shared_ptr<ViewModelSources> &src,
                         DioClient *dio)
{
    ServiceRegistry &registry = src->registry;
    v.accessToken = accessTokenOf(src);
    v.proxyBase = voiceProxyBase(registry);
    // The registry is captured by reference, so it must outlive these deps.
    v.makeConnection = [&registry] { return registry.create<RealtimeVoiceConnection>(); };
    // One instance for the whole process, used when the registry has no devices; being static, it
    // outlives every deps object that points at it.
    static QtVoiceAudioDevices machineAudio;
    VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
    v.audioDevices = audio ? audio : &machineAudio;
    v.callAudio = registered<CallAudioChannel>(registry);
    v.clock = &src->clock;
    AppScopePointer scope(src->scope());
    v.languageCode = [scope] { return scope ? scope->languageCode() : QStringLiteral("ru"); };
    QPointer<DioClient> client(dio);
    // Not a coroutine itself: it hands back the client's task, so a missing client throws at the
    // call, before there is a task to await.
    v.get = [client](QString path, QueryParams query) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->get(path, query);
    };
    v.post = [client](QString path, Json body) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->post(path, body);
    };
    v.tempDir = privateTempDir();
}

// Parameters are taken by value because they must live in the coroutine's frame across the
// suspension; references could dangle once the caller returns.
QCoro::Task<Json> postThrough(QPointer<DioClient> client, QString path, Json body)
{
    if (!client)
        throw std::runtime_error("no service client");
    co_return co_await client->post(path, body);
}

} // namespace orvel
