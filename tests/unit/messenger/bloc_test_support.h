#pragma once

#include "core/api/api_exception.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_facility.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace orvel::test {

// Holds a call's answer back until the test gives it.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        emit released();
    }
signals:
    void released();
};

template <class T> struct Call
{
    Gate gate;
    std::optional<T> value;
    std::optional<QString> error;
    // Arguments as the call got them.
    QString conversationId;
    std::optional<QString> cursor;
    std::optional<QString> topicId;

    void answer(T v)
    {
        value = std::move(v);
        gate.release();
    }
    void fail(const QString &message = QStringLiteral("boom"))
    {
        error = message;
        gate.release();
    }
};

template <class T> QCoro::Task<T> awaitCall(std::shared_ptr<Call<T>> call)
{
    if (!call->gate.open)
        co_await qCoro(&call->gate, &Gate::released);
    if (call->error)
        throw ApiException(500, *call->error);
    co_return *call->value;
}

// A repository whose answers the test releases one by one; pushes are emitted by the test.
class FakeRepository final : public IMessengerRepository
{
    Q_OBJECT
public:
    QStringList tokens;
    QStringList joined;
    QList<OutgoingMessage> sent;
    QList<std::shared_ptr<Call<QList<ConversationEntity>>>> conversationCalls;
    QList<std::shared_ptr<Call<Json>>> pageCalls;
    QList<std::shared_ptr<Call<SyncResult>>> syncCalls;
    bool throwOnConnect = false;

    void connect(const QString &accessToken) override
    {
        if (throwOnConnect)
            throw std::runtime_error("connect failed");
        tokens << accessToken;
    }
    bool isConnected() const override { return true; }
    void dispose() override {}

    QCoro::Task<QList<ConversationEntity>> getConversations() override
    {
        auto call = std::make_shared<Call<QList<ConversationEntity>>>();
        conversationCalls << call;
        return awaitCall(call);
    }
    void joinConversation(const QString &conversationId) override { joined << conversationId; }
    QCoro::Task<Json> getMessages(QString conversationId, std::optional<QString> cursor,
                                  std::optional<QString> topicId) override
    {
        auto call = std::make_shared<Call<Json>>();
        call->conversationId = conversationId;
        call->cursor = cursor;
        call->topicId = topicId;
        pageCalls << call;
        return awaitCall(call);
    }
    QCoro::Task<SyncResult> sync(std::optional<QString> cursor) override
    {
        auto call = std::make_shared<Call<SyncResult>>();
        call->cursor = cursor;
        syncCalls << call;
        return awaitCall(call);
    }
    void sendMessage(const OutgoingMessage &message) override { sent << message; }

    // Not used by these handlers.
    QCoro::Task<QList<UserSearchEntity>> searchUsers(QString) override { return never<QList<UserSearchEntity>>(); }
    QCoro::Task<ConversationEntity> createConversation(QString) override { return never<ConversationEntity>(); }
    void markRead(const QString &) override {}
    QCoro::Task<ConversationEntity> createGroupConversation(QString, QStringList) override { return never<ConversationEntity>(); }
    QCoro::Task<QList<GroupMemberEntity>> getGroupMembers(QString) override { return never<QList<GroupMemberEntity>>(); }
    QCoro::Task<> addGroupMembers(QString, QStringList) override { return nothing(); }
    QCoro::Task<> removeGroupMember(QString, QString) override { return nothing(); }
    QCoro::Task<> changeGroupMemberRole(QString, QString, QString) override { return nothing(); }
    QCoro::Task<> leaveGroup(QString) override { return nothing(); }
    QCoro::Task<> deleteGroup(QString) override { return nothing(); }
    QCoro::Task<> updateGroupInfo(QString, GroupInfoChanges) override { return nothing(); }
    QCoro::Task<Json> muteConversation(QString, std::optional<qint64>) override { return never<Json>(); }
    QCoro::Task<> unmuteConversation(QString) override { return nothing(); }
    QCoro::Task<> saveDraft(QString, QString) override { return nothing(); }
    QCoro::Task<> setArchived(QString, bool) override { return nothing(); }
    QCoro::Task<> setChatPinned(QString, bool) override { return nothing(); }
    QCoro::Task<QList<MessageEntity>> forwardMessages(QString, QStringList) override { return never<QList<MessageEntity>>(); }
    void editMessage(const QString &, const QString &, const QString &) override {}
    void deleteMessage(const QString &, const QString &, const QString &) override {}
    void sendTyping(const QString &, bool) override {}
    QCoro::Task<Json> sendContactRequest(QString) override { return never<Json>(); }
    QCoro::Task<QList<Json>> getContactRequests() override { return never<QList<Json>>(); }
    QCoro::Task<QList<Json>> getSentContactRequests() override { return never<QList<Json>>(); }
    QCoro::Task<Json> acceptContactRequest(QString) override { return never<Json>(); }
    QCoro::Task<> rejectContactRequest(QString) override { return nothing(); }
    void reactToMessage(const QString &, const QString &, const QString &) override {}
    QCoro::Task<Json> pinMessage(QString, QString) override { return never<Json>(); }
    QCoro::Task<Json> unpinMessage(QString, QString) override { return never<Json>(); }
    QCoro::Task<Json> unpinAll(QString) override { return never<Json>(); }
    QCoro::Task<Json> dismissPins(QString, std::optional<IsoDateTime>) override { return never<Json>(); }
    QCoro::Task<QString> getOrCreateSavedConversation() override { return never<QString>(); }
    QCoro::Task<QList<MessageEntity>> getPinnedMessages(QString) override { return never<QList<MessageEntity>>(); }

private:
    template <class T> static QCoro::Task<T> never()
    {
        throw std::runtime_error("not used here");
        co_return T{};
    }
    static QCoro::Task<> nothing() { co_return; }
};

class FakeFacility final : public NotificationFacility
{
    Q_OBJECT
public:
    QStringList shown; // "payload|title|body"
    QString failShow;
    QCoro::Task<> initialize(QString) override { co_return; }
    QCoro::Task<> show(int, QString title, QString body, QString payload) override
    {
        if (!failShow.isEmpty())
            throw std::runtime_error(failShow.toStdString());
        shown << payload + u'|' + title + u'|' + body;
        co_return;
    }
    QCoro::Task<> cancel(int) override { co_return; }
};

class FakeReadState final : public ReadStateSource
{
public:
    explicit FakeReadState(int &calls) : m_calls(calls) {}
    QCoro::Task<QList<ConversationUnread>> fetchReadState() override
    {
        ++m_calls;
        co_return QList<ConversationUnread>();
    }

private:
    int &m_calls;
};

class FakeFocus final : public WindowFocus
{
public:
    bool focused = false;
    int raised = 0;
    bool isFocused() const override { return focused; }
    void showAndFocus() override { ++raised; }
};

class FakeLifecycle final : public LifecycleSource
{
    Q_OBJECT
public:
    AppLifecycleState current = AppLifecycleState::Resumed;
    AppLifecycleState state() const override { return current; }
    void set(AppLifecycleState s)
    {
        current = s;
        emit stateChanged();
    }
};

// One holder over a fake repository, real stores in a fresh directory and a fake clock.
struct BlocFixture
{
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    MessengerCacheService cache{boxes};
    PendingMessageService outbox{boxes};
    SyncCursorStorage cursor{boxes};
    PendingMeshSendQueue meshQueue;
    FakeRepository repo;
    FakeClock clock;
    FakeFocus focus;
    FakeLifecycle lifecycle;
    FakeFacility *facility = new FakeFacility;
    DesktopNotificationsService notifications{std::unique_ptr<NotificationFacility>(facility)};
    int reconciles = 0;
    int disconnects = 0;
    QStringList keyFetches;
    bool keyServiceRegistered = false;
    int tempCounter = 0;
    std::unique_ptr<MessengerBloc> bloc;
    int published = 0;

    BlocFixture()
    {
        QCoro::waitFor(MessengerCacheService::init(boxes));
        QCoro::waitFor(outbox.init());
        boxes.box(SyncCursorStorage::kBoxName);
        QCoro::waitFor(notifications.initialize([](const QString &) {}));
        make();
    }

    void make()
    {
        MessengerBloc::Deps deps{repo, cache, outbox, meshQueue,
                                 [this]() -> SyncCursorStorage & { return cursor; },
                                 [this] { ++disconnects; }};
        deps.readState = std::make_unique<FakeReadState>(reconciles);
        deps.desktopNotifications = &notifications;
        deps.windowFocus = &focus;
        deps.lifecycle = &lifecycle;
        deps.clock = &clock;
        deps.deviceKeySync = [this]() -> MessengerBloc::ContactKeyFetch {
            if (!keyServiceRegistered)
                return {};
            return [this](QString userId) -> QCoro::Task<> {
                keyFetches << userId;
                if (userId == QLatin1String("bad"))
                    throw std::runtime_error("no keys");
                co_return;
            };
        };
        deps.newTempId = [this] { return QStringLiteral("temp_%1").arg(++tempCounter); };
        bloc = std::make_unique<MessengerBloc>(std::move(deps));
        QObject::connect(bloc.get(), &MessengerBloc::stateChanged, [this] { ++published; });
    }

    const MessengerState &state() const { return bloc->state(); }

    // Lets queued events start and finished answers come back.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void add(MessengerEvent e)
    {
        bloc->add(std::move(e));
        settle();
    }

    // Connects as `userId` and answers nothing; the follow-up loads stay pending.
    void connectAs(const std::optional<QString> &userId = QStringLiteral("u1"))
    {
        add(ConnectMessenger{QStringLiteral("tok"), userId});
    }

    QStringList ids(const QString &conversationId) const
    {
        QStringList out;
        for (const MessageEntity &m : state().messages.value(conversationId))
            out << m.id;
        return out;
    }
};

inline MessageEntity msg(const QString &id, const QString &conversationId, const QString &sender,
                         const QString &content, qint64 secondsAfterTen = 0)
{
    return MessageEntity{
        .id = id,
        .conversationId = conversationId,
        .senderId = sender,
        .content = content,
        .sentAt = IsoDateTime::fromMsSinceEpoch(
            QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch() +
            secondsAfterTen * 1000)};
}

inline MessageEntity withTime(MessageEntity m, const IsoDateTime &sentAt)
{
    m.sentAt = sentAt;
    return m;
}

inline ConversationEntity conv(const QString &id, std::optional<qint64> minute = std::nullopt)
{
    ConversationEntity c{.id = id, .participantIds = {QStringLiteral("u1")}};
    if (minute)
        c.lastMessageAt = IsoDateTime::fromMsSinceEpoch(
            QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch() +
            *minute * 60000);
    return c;
}

inline Json page(const QList<MessageEntity> &newestFirst, std::optional<QString> next = {})
{
    Json list = Json::array();
    for (const MessageEntity &m : newestFirst)
        list.push_back(m.toJson());
    Json p = Json::object();
    p["messages"] = list;
    p["nextCursor"] = next ? Json(toStd(*next)) : Json(nullptr);
    return p;
}

} // namespace orvel::test
