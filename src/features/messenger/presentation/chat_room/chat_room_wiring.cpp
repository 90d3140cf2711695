/*
 * Builds the controller for one chat room and connects it to the running client's services. Two
 * small adapters relay signals from the messenger bloc and the remote data source and pass calls
 * back to them, while the free coroutines wrap single requests so that lambdas can hand them out
 * as callbacks. makeChatRoomController fills the controller's dependencies first, then those of
 * the tools, then the media environment, because the last two need the finished controller. The
 * long-lived services are mostly held through QPointer, so a callback that runs after its service
 * is gone throws, answers a neutral value or does nothing. At the end the adapters become children
 * of the controller, which the caller then owns.
 */
#include "chat_room_wiring.h"

#include "core/api/dio_client.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/messenger_list_models.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "features/messenger/presentation/chat_room/voice_recorder.h"
#include "features/messenger/presentation/chat_room/video_note_camera.h"
#include "core/media/picture_cache.h"
#include "core/media/url_file_cache.h"
#include "core/url_scheme/share_service.h"
#include "features/shared_media/domain/audio_message_player.h"

#include <QDesktopServices>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>
#include <limits>

namespace orvel {

namespace {

// Presents the bloc to the room as a ChatRoomMessenger. The bloc is not owned and may be destroyed
// first: from then on state() answers an empty state and add() drops the event, so callers need no
// check of their own.
class BlocRoomMessenger final : public ChatRoomMessenger
{
public:
    explicit BlocRoomMessenger(MessengerBloc &bloc) : m_bloc(&bloc)
    {
        // Relays signal to signal. Qt runs connections in the order they were made, so the moment
        // this adapter is constructed decides whether its listeners hear a new state before or
        // after others connected to the bloc.
        connect(&bloc, &MessengerBloc::stateChanged, this, &ChatRoomMessenger::stateChanged);
    }
    const MessengerState &state() const override
    {
        // The method returns a reference, so the fallback must outlive the call; a local or
        // temporary state would leave the caller with a dangling reference.
        static const MessengerState empty;
        return m_bloc ? m_bloc->state() : empty;
    }
    void add(MessengerEvent event) override
    {
        if (m_bloc)
            m_bloc->add(std::move(event));
    }

private:
    QPointer<MessengerBloc> m_bloc;
};

// Gives the room the connection, read and block signals of the remote data source, and passes two
// calls the other way. Reading state without a data source is an error, while marking as read
// without one is silently skipped.
class RemoteRoomRealtime final : public ChatRoomRealtime
{
public:
    explicit RemoteRoomRealtime(MessengerRemoteDataSource &remote) : m_remote(&remote)
    {
        connect(&remote, &MessengerRemoteDataSource::disconnectStream, this,
                &ChatRoomRealtime::disconnected);
        connect(&remote, &MessengerRemoteDataSource::reconnectStream, this,
                &ChatRoomRealtime::reconnected);
        connect(&remote, &MessengerRemoteDataSource::conversationReadStream, this,
                &ChatRoomRealtime::conversationRead);
        connect(&remote, &MessengerRemoteDataSource::outboundListenStream, this,
                &ChatRoomRealtime::outboundListen);
        connect(&remote, &MessengerRemoteDataSource::blockChanged, this,
                &ChatRoomRealtime::blockChanged);
    }
    QCoro::Task<QList<Json>> fetchConversationReadState(QString conversationId) override
    {
        // This method is not a coroutine: it returns the data source's task directly. The
        // exception therefore leaves the call itself and not a later co_await, so a caller that
        // wants to catch it must have the call inside its try block.
        if (!m_remote)
            throw std::runtime_error("no realtime data source");
        return m_remote->fetchConversationReadState(std::move(conversationId));
    }
    void emitMarkRead(const QString &conversationId, const IsoDateTime &upToSentAt,
                      const QString &upToMessageId) override
    {
        // Nothing is kept for later here: a mark made after the data source is gone is lost.
        if (m_remote)
            m_remote->emitMarkRead(conversationId, upToSentAt, upToMessageId);
    }

private:
    QPointer<MessengerRemoteDataSource> m_remote;
};

// A free function taking its arguments by value, because a coroutine copies its parameters into
// its own frame. Captures of a coroutine lambda stay in the lambda object, and references stay
// with the caller; either could be gone when the request resumes. The other request helpers below
// follow the same pattern.
QCoro::Task<Json> getThrough(QPointer<DioClient> dio, QString path)
{
    // Inside a coroutine the exception is stored in the task and reaches the caller at co_await,
    // like a failed request would.
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await dio->get(path);
}

QCoro::Task<Json> postThrough(QPointer<DioClient> dio, QString path, Json body)
{
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await dio->post(path, body);
}

// The whole request is taken by value, so its fields stay valid in the frame until the answer
// arrives.
QCoro::Task<Json> scheduleThrough(QPointer<MessengerRemoteDataSource> remote,
                                  ChatComposer::ScheduleRequest r)
{
    if (!remote)
        throw std::runtime_error("no realtime data source");
    co_return co_await remote->scheduleMessage(r.conversationId, r.content, r.sendAt, r.replyToId,
                                               r.topicId);
}

// The clock comes as a bare pointer and is dereferenced without a check, so it must be non-null
// and outlive the upload. The client is passed on by reference once the check has succeeded.
QCoro::Task<ChunkedUploadResult> uploadThrough(QPointer<DioClient> dio, Clock *clock,
                                               std::shared_ptr<CancelToken> token, QString name,
                                               QString path, ChunkedUploadService::Progress progress)
{
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await ChunkedUploadService::upload(*dio, std::move(token), std::move(name),
                                                    std::move(path), std::move(progress), *clock);
}

QCoro::Task<QList<UserSearchEntity>> searchThrough(QPointer<MessengerRemoteDataSource> remote,
                                                   QString query)
{
    if (!remote)
        throw std::runtime_error("no realtime data source");
    co_return co_await remote->searchUsers(query);
}

QCoro::Task<ChannelDetails> channelThrough(QPointer<MessengerRemoteDataSource> remote, QString id)
{
    if (!remote)
        throw std::runtime_error("no realtime data source");
    co_return co_await remote->getChannelDetails(id);
}

// The client's own folder for downloads waiting for the save dialog.
QString saveTempDir()
{
    // The cache location can be empty when the platform offers none; the system's temporary folder
    // then serves as the base.
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString dir = QDir(base).filePath(QStringLiteral("chat_saves"));
    // mkpath also succeeds when the folder already exists, so this runs for each room made, and
    // the owner-only permissions are applied again each time.
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QCoro::Task<std::optional<Json>> previewThrough(QPointer<MessengerRemoteDataSource> remote,
                                                QString url)
{
    if (!remote)
        throw std::runtime_error("no realtime data source");
    co_return co_await remote->getLinkPreview(url);
}

QCoro::Task<QString> transcribeThrough(QPointer<MessengerRemoteDataSource> remote,
                                       QString messageId)
{
    if (!remote)
        throw std::runtime_error("no realtime data source");
    co_return co_await remote->transcribeVoice(messageId);
}

// Turns a task with an answer into one without, for callbacks typed Task<>. The answer is dropped,
// but a failure still passes through the co_await to whoever awaits the result.
QCoro::Task<> discard(QCoro::Task<Json> task)
{
    co_await std::move(task);
}

// Sends a recording as one multipart request. The file is read into memory as a whole before
// sending, and it is labelled audio/mp4 whatever its name says.
QCoro::Task<Json> uploadVoice(QPointer<DioClient> dio, QString path, QString fileName)
{
    if (!dio)
        throw std::runtime_error("no service client");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    MultipartForm form;
    form.addFile(QStringLiteral("file"), fileName, file.readAll(), "audio/mp4");
    // uploadFile wants a function that converts the answer; this one hands the JSON back
    // unchanged. As a named local it stays in the coroutine frame until the upload has finished.
    const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
    co_return co_await dio->uploadFile<Json>(std::move(form), answer);
}

// Works like uploadVoice, but picks the type from the file name and reports progress to the
// caller's function.
QCoro::Task<Json> uploadVideoNote(QPointer<DioClient> dio, QString path, QString fileName,
                                  std::function<void(qint64, qint64)> progress)
{
    if (!dio)
        throw std::runtime_error("no service client");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The ending is compared case-sensitively, and whatever matches neither test goes as MP4:
    // "note.webm" gives video/webm, while "note.mp4" and a name without an ending both give
    // video/mp4.
    const QByteArray mime = fileName.endsWith(QStringLiteral(".mov")) ? "video/quicktime"
                            : fileName.endsWith(QStringLiteral(".webm")) ? "video/webm"
                                                                          : "video/mp4";
    MultipartForm form;
    form.addFile(QStringLiteral("file"), fileName, file.readAll(), mime);
    const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
    co_return co_await dio->uploadFile<Json>(std::move(form), answer, std::move(progress));
}

// Wraps a single file in the list that the share service takes. The list and the origin are locals
// of the coroutine, so they live until sharing is done, even if the caller has moved on.
QCoro::Task<> shareOne(QString path, QString mime)
{
    QList<ShareFile> files;
    files.append(ShareFile{path, mime});
    const ShareOrigin origin{};
    co_await ShareFacility::instance().shareFiles(files, std::nullopt, origin);
}

// What the room's media views use in the running client.
std::shared_ptr<ChatMediaEnv> mediaEnv(ChatRoomServices &s, QPointer<DioClient> dio,
                                       std::function<void(MessengerEvent)> sink,
                                       VoiceRecorder *recorder)
{
    // Shared ownership, as the callbacks and the views using them have no single owner. The
    // callbacks capture copies or pointers, never `s` itself, which is only a reference to the
    // factory's argument.
    auto env = std::make_shared<ChatMediaEnv>();
    UrlFileCache *cache = &sharedUrlFileCache();
    // The lambda starts the cache's task and returns it without being a coroutine, so nothing
    // needs the lambda to survive until the download ends. The cache is captured as a bare pointer
    // and must outlive this environment.
    env->cachedFile = [cache](QString url, UrlFileCache::Progress progress,
                              std::optional<qint64> expectedBytes) {
        return cache->file(std::move(url), std::move(progress), expectedBytes);
    };
    env->fetchAnew = [cache](QString url, std::optional<qint64> expectedBytes) {
        return cache->fetchAnew(std::move(url), {}, expectedBytes);
    };
    env->localCopy = [cache](const QString &url) { return cache->existingCopy(url); };
    env->keptPicture = [](const QString &url) {
        return PictureCache::current()->freshCopy(QUrl(url));
    };
    env->download = [](QString url, QString path, UrlFileCache::Progress progress,
                       std::optional<qint64> expectedBytes) {
        // Keeps the cache's default size limit, unlike the download given to the room's tools,
        // which accepts a file of any size.
        return UrlFileCache::download(std::move(url), std::move(path), std::move(progress),
                                      UrlFileCache::kDefaultMaxBytes, expectedBytes);
    };
    env->openFile = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    env->showFolder = [](const QString &folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    env->tempDir = privateTempDir();
    env->makePlayer = [] { return makeMediaAudioMessagePlayer(); };
    env->shareFile = [](QString path, QString mime) { return shareOne(std::move(path), std::move(mime)); };
    env->saveToGallery = [](const QString &path, bool video) {
        // Videos and pictures go to the platform's own folders, with the home folder as fallback
        // when the platform names none.
        const auto where = video ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
        QString folder = QStandardPaths::writableLocation(where);
        if (folder.isEmpty())
            folder = QDir::homePath();
        // The name carries local time to the second: a save at 14:05:09 ends in "_140509". Two
        // saves within one second pass the same base name.
        const QString base = QStringLiteral("OrvelID_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        return saveToGalleryFolder(path, folder, base);
    };
    env->clock = &s.clock;
    // Set only when the client supplies a page opener; otherwise the environment keeps its
    // default. The opener is copied, because the callback outlives `s`.
    if (s.pushPage) {
        auto push = s.pushPage;
        env->pushPage = [push](const QString &screen, const QVariantMap &arguments,
                               std::function<std::unique_ptr<QObject>()> viewModel) {
            // The opener expects a factory that receives the route page, while the media views
            // supply one without arguments, so this lambda bridges the two and ignores the page.
            push(screen, arguments, [viewModel](RoutePage &) { return viewModel(); });
        };
    }
    env->recorder = recorder;
    env->upload = [dio](QString path, QString fileName) {
        return uploadVoice(dio, std::move(path), std::move(fileName));
    };
    env->sink = std::move(sink);
    env->makeCamera = [](QObject *parent) { return makeVideoNoteCamera(parent); };
    env->uploadVideo = [dio](QString path, QString fileName,
                             std::function<void(qint64, qint64)> progress) {
        return uploadVideoNote(dio, std::move(path), std::move(fileName), std::move(progress));
    };
    return env;
}

} // namespace

// Takes the services by value and moves some members out one by one, so a member may not be read
// after the line that moves it. The referenced services and the bare pointers among them stay
// owned by the caller.
std::unique_ptr<ChatRoomController> makeChatRoomController(ChatRoomServices s,
                                                           const QVariantMap &arguments)
{
    // Parsed first, since the row model needs the conversation and topic ids before the parameters
    // are moved into the controller.
    ChatRoomController::Params params = ChatRoomController::Params::fromArguments(arguments);
    // The adapters go first, so the controller hears each new state before the rows do.
    auto messenger = std::make_unique<BlocRoomMessenger>(s.messenger);
    // Both adapters stay in unique_ptr until the end, while the controller gets bare pointers to
    // them. Should a later step throw, locals are destroyed in reverse order, so the controller
    // goes before the adapters it points to.
    auto realtime = std::make_unique<RemoteRoomRealtime>(s.realtime);

    ChatRoomController::Deps deps;
    deps.messenger = messenger.get();
    deps.realtime = realtime.get();
    deps.clock = &s.clock;
    deps.lifecycle = s.lifecycle;
    deps.rows = std::make_unique<MessageListModel>(s.messenger, params.conversationId,
                                                   params.topicId);
    // The draft service is optional; without it both draft callbacks keep their defaults. It is
    // captured as a bare pointer, so it must live as long as the callbacks.
    if (MessageDraftService *drafts = s.drafts) {
        deps.localDraft = [drafts](const QString &key) { return drafts->getDraft(key); };
        deps.saveLocalDraft = [drafts](const QString &key, const QString &text) {
            return drafts->saveDraft(key, text);
        };
    }
    // The callbacks share this weak pointer by copy. It turns null when the client is destroyed,
    // which is what the helpers test before each request.
    QPointer<DioClient> dio(&s.dio);
    deps.get = [dio](QString path) { return getThrough(dio, std::move(path)); };
    QPointer<MessengerRemoteDataSource> remote(&s.realtime);
    deps.channelDetails = [remote](QString id) { return channelThrough(remote, std::move(id)); };
    deps.searchUsers = [remote](QString q) { return searchThrough(remote, std::move(q)); };
    deps.wallpaper = s.wallpaper;
    deps.push = s.push;
    const auto pushCopy = s.push;
    // Sends outlive the room: a batch of files goes on after it closed.
    QPointer<MessengerBloc> bloc(&s.messenger);
    deps.sink = [bloc](MessengerEvent e) {
        if (bloc)
            bloc->add(std::move(e));
    };
    // Copied now because `deps` is moved into the controller below. The media environment later
    // receives this copy, so both send events to the same bloc.
    const auto sinkCopy = deps.sink;
    deps.schedule = [remote](ChatComposer::ScheduleRequest r) {
        return scheduleThrough(remote, std::move(r));
    };
    Clock *clock = &s.clock;
    deps.upload = [dio, clock](std::shared_ptr<CancelToken> token, QString name, QString path,
                               ChunkedUploadService::Progress progress) {
        return uploadThrough(dio, clock, std::move(token), std::move(name), std::move(path),
                             std::move(progress));
    };
    deps.post = [dio](QString path, Json body) {
        return postThrough(dio, std::move(path), std::move(body));
    };
    deps.primaryApiBase = s.primaryApiBase;
    deps.keepLocalCopy = [](const QString &url, const QString &path) {
        sharedUrlFileCache().adopt(url, path);
    };
    deps.rooms = s.rooms;
    deps.mediaBaseUrl = s.mediaBaseUrl;
    deps.fetchContactKeys = std::move(s.fetchContactKeys);
    deps.linkPreview = [remote](QString url) { return previewThrough(remote, std::move(url)); };
    deps.transcribe = [remote](QString id) { return transcribeThrough(remote, std::move(id)); };

    // From here on `deps` and `params` are moved from; whatever the tools or the media need must
    // have been copied before.
    auto controller = std::make_unique<ChatRoomController>(std::move(deps), std::move(params));

    ChatRoomTools::Deps t;
    t.messenger = messenger.get();
    t.clock = &s.clock;
    t.push = pushCopy;
    t.pop = std::move(s.pop);
    // A plain lambda that returns a task, so a missing data source throws at the call and not at
    // co_await. The same holds for the four callbacks after it.
    t.subscribe = [remote](QString id) -> QCoro::Task<> {
        if (!remote)
            throw std::runtime_error("no realtime data source");
        return discard(remote->subscribeToChannel(std::move(id)));
    };
    t.unsubscribe = [remote](QString id) -> QCoro::Task<> {
        if (!remote)
            throw std::runtime_error("no realtime data source");
        return discard(remote->unsubscribeFromChannel(std::move(id)));
    };
    t.deleteChannel = [remote](QString id) -> QCoro::Task<> {
        if (!remote)
            throw std::runtime_error("no realtime data source");
        // This request already returns a task without an answer, so it needs no discard().
        return remote->deleteChannel(std::move(id));
    };
    t.savedConversation = [remote]() -> QCoro::Task<QString> {
        if (!remote)
            throw std::runtime_error("no realtime data source");
        return remote->getOrCreateSavedConversation();
    };
    t.pinnedMessages = [remote](QString id) -> QCoro::Task<QList<MessageEntity>> {
        if (!remote)
            throw std::runtime_error("no realtime data source");
        return remote->getPinnedMessages(std::move(id));
    };
    t.openPinnedList = std::move(s.openPinnedList);
    t.lineCount = std::move(s.callLineCount);
    // Without a stored-id function `t.userId` stays empty. This lambda is itself a coroutine that
    // reads a capture, which works because QCoro starts a task at once and the body never
    // suspends. A co_await placed before stored() could resume after the lambda object is gone.
    if (auto stored = std::move(s.storedUserId))
        t.userId = [stored]() -> QCoro::Task<std::optional<QString>> { co_return stored(); };
    // Answers false once the data source is gone, the same as when it is disconnected.
    t.socketConnected = [remote] { return remote && remote->isConnected(); };
    t.meshVisible = std::move(s.meshVisible);
    t.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    // With a client of its own (no service credentials), kept only whole; of any size, as
    // files are sent of any size (it streams to the disk).
    t.download = [](QUrl url, QString path, std::optional<qint64> expectedBytes) {
        // The address is passed on fully percent-encoded, so "é" in a path travels as "%C3%A9".
        return UrlFileCache::download(url.toString(QUrl::FullyEncoded), std::move(path), {},
                                      std::numeric_limits<qint64>::max(), expectedBytes);
    };
    t.tempDir = saveTempDir();
    auto *tools = new ChatRoomTools(std::move(t), controller.get());
    controller->setTools(tools);
    // The string form of connect matches signatures by text at run time: a renamed signal or a
    // different spelling of the argument type gives a warning and no connection, not a build
    // error. The badge signal takes no arguments, so the status value is dropped and views read
    // the badge afresh.
    if (s.meshStatus)
        QObject::connect(s.meshStatus, SIGNAL(stateChanged(orvel::MeshStatus)), tools,
                         SIGNAL(badgeChanged()));

    // Made before the media object, because the environment stores only a bare pointer to the
    // recorder.
    VoiceRecorder *recorder = makeVoiceRecorder(controller.get());
    // mediaEnv still reads `s.clock` and `s.pushPage`, so neither may be moved out earlier in this
    // function.
    auto *media = new ChatRoomMedia(mediaEnv(s, dio, sinkCopy, recorder), *controller, controller.get());
    controller->setMedia(media);

    // Ownership passes to the controller only now that all steps that could throw are over. Qt
    // deletes children in the QObject destructor, after the controller's own destructor and
    // members have finished, so the adapters remain valid for the pointers held there.
    messenger.release()->setParent(controller.get());
    realtime.release()->setParent(controller.get());
    return controller;
}

} // namespace orvel
