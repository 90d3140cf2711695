#include "chat_room_wiring.h"

#include "core/api/dio_client.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/messenger_list_models.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"

namespace orvel {

namespace {

class BlocRoomMessenger final : public ChatRoomMessenger
{
public:
    explicit BlocRoomMessenger(MessengerBloc &bloc) : m_bloc(&bloc)
    {
        connect(&bloc, &MessengerBloc::stateChanged, this, &ChatRoomMessenger::stateChanged);
    }
    const MessengerState &state() const override
    {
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
    }
    QCoro::Task<QList<Json>> fetchConversationReadState(QString conversationId) override
    {
        if (!m_remote)
            throw std::runtime_error("no realtime data source");
        return m_remote->fetchConversationReadState(std::move(conversationId));
    }
    void emitMarkRead(const QString &conversationId, const IsoDateTime &upToSentAt,
                      const QString &upToMessageId) override
    {
        if (m_remote)
            m_remote->emitMarkRead(conversationId, upToSentAt, upToMessageId);
    }

private:
    QPointer<MessengerRemoteDataSource> m_remote;
};

QCoro::Task<Json> getThrough(QPointer<DioClient> dio, QString path)
{
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await dio->get(path);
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

} // namespace

std::unique_ptr<ChatRoomController> makeChatRoomController(ChatRoomServices s,
                                                           const QVariantMap &arguments)
{
    ChatRoomController::Params params = ChatRoomController::Params::fromArguments(arguments);
    // The adapters go first, so the controller hears each new state before the rows do.
    auto messenger = std::make_unique<BlocRoomMessenger>(s.messenger);
    auto realtime = std::make_unique<RemoteRoomRealtime>(s.realtime);

    ChatRoomController::Deps deps;
    deps.messenger = messenger.get();
    deps.realtime = realtime.get();
    deps.clock = &s.clock;
    deps.lifecycle = s.lifecycle;
    deps.rows = std::make_unique<MessageListModel>(s.messenger, params.conversationId,
                                                   params.topicId);
    if (MessageDraftService *drafts = s.drafts) {
        deps.localDraft = [drafts](const QString &key) { return drafts->getDraft(key); };
        deps.saveLocalDraft = [drafts](const QString &key, const QString &text) {
            drafts->saveDraft(key, text);
        };
    }
    QPointer<DioClient> dio(&s.dio);
    deps.get = [dio](QString path) { return getThrough(dio, std::move(path)); };
    QPointer<MessengerRemoteDataSource> remote(&s.realtime);
    deps.channelDetails = [remote](QString id) { return channelThrough(remote, std::move(id)); };
    deps.searchUsers = [remote](QString q) { return searchThrough(remote, std::move(q)); };
    deps.wallpaper = s.wallpaper;
    deps.push = std::move(s.push);

    auto controller = std::make_unique<ChatRoomController>(std::move(deps), std::move(params));
    messenger.release()->setParent(controller.get());
    realtime.release()->setParent(controller.get());
    return controller;
}

} // namespace orvel
