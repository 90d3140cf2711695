/*
 * Provides the fakes and the fixture for driving a MessengerBloc step by step with no network. The
 * fixture wires the bloc to a fake repository, real stores in a temporary directory and a fake
 * clock. An event added to the bloc makes it call the repository, which records the call and
 * suspends it on a gate; the test then answers or fails that call, and settle() runs the event
 * loop so that the result reaches the bloc's state. Helper functions at the end build the entities
 * and JSON that serve as answers.
 */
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
    // Remembers the release, since a signal emitted before anybody waits would otherwise be lost
    // and the waiter would hang.
    bool open = false;
    void release()
    {
        // Set before the signal, so code that runs in response to it already sees the gate open.
        open = true;
        emit released();
    }
signals:
    void released();
};

// One pending request, shared between the coroutine awaiting it and the test that answers it. The
// gate is a QObject and cannot be copied, so calls are passed around by shared pointer.
template <class T> struct Call
{
    Gate gate;
    std::optional<T> value;
    // When set, this takes precedence over the value and is thrown as an ApiException.
    std::optional<QString> error;
    // Arguments as the call got them.
    QString request; // operation and arguments, e.g. "pinMessage c1 m1"
    // These three are filled in only by the calls that have fields for them, getMessages and sync;
    // the others describe themselves in the request text.
    QString conversationId;
    std::optional<QString> cursor;
    std::optional<QString> topicId;

    void answer(T v)
    {
        // Stored before the gate is released, because the waiting coroutine may resume right away
        // and read it.
        value = std::move(v);
        gate.release();
    }
    void fail(const QString &message = QStringLiteral("boom"))
    {
        error = message;
        gate.release();
    }
};

// Takes the shared pointer by value so that the coroutine's frame keeps the call alive while it is
// suspended, even if the test drops its own reference.
template <class T> QCoro::Task<T> awaitCall(std::shared_ptr<Call<T>> call)
{
    // A call answered before this point must not wait, because its signal has already gone out.
    if (!call->gate.open)
        co_await qCoro(&call->gate, &Gate::released);
    // Every failure surfaces as status 500 carrying the text given to fail().
    if (call->error)
        throw ApiException(500, *call->error);
    // Returns a copy, so the test can still look at the answer in the call afterwards.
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
    // Conversations, pages and syncs have typed lists of their own, in the order they were called;
    // other held requests go into the general list further down.
    QList<std::shared_ptr<Call<QList<ConversationEntity>>>> conversationCalls;
    QList<std::shared_ptr<Call<Json>>> pageCalls;
    QList<std::shared_ptr<Call<SyncResult>>> syncCalls;
    bool throwOnConnect = false;

    void connect(const QString &accessToken) override
    {
        // Throws before the token is recorded, so a failed connect leaves the tokens list
        // unchanged.
        if (throwOnConnect)
            throw std::runtime_error("connect failed");
        tokens << accessToken;
    }
    bool isConnected() const override { return true; }
    void dispose() override {}

    QCoro::Task<QList<ConversationEntity>> getConversations() override
    {
        // The call is listed before anything suspends, so the test finds it as soon as the bloc
        // has made the request. The same holds for getMessages and sync.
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

    // Fire-and-forget socket commands, as "<operation> <arguments>".
    QStringList commands;
    // Every other request, held until the test answers it; answers are JSON and read into
    // the operation's type.
    QList<std::shared_ptr<Call<Json>>> requests;

    // The requests whose text starts with `prefix`.
    QList<std::shared_ptr<Call<Json>>> requestsFor(const QString &prefix) const
    {
        // Keeps the order of the calls and shares the same objects, so answering a returned entry
        // resumes the real request. Prefixes can overlap: "pin " matches only pins, while "unpin"
        // matches both unpin and unpinAll.
        QList<std::shared_ptr<Call<Json>>> out;
        for (const auto &c : requests) {
            if (c->request.startsWith(prefix))
                out << c;
        }
        return out;
    }
    QStringList requestTexts() const
    {
        QStringList out;
        for (const auto &c : requests)
            out << c->request;
        return out;
    }

    QCoro::Task<QList<UserSearchEntity>> searchUsers(QString q) override
    {
        const QString what = QStringLiteral("searchUsers ") + q;
        // Suspends until the test answers with a JSON array, which is then read element by
        // element. A failed call throws from here and skips the parsing.
        const Json answer = co_await held(what);
        QList<UserSearchEntity> out;
        for (const Json &j : answer)
            out << UserSearchEntity::fromJson(j);
        co_return out;
    }
    QCoro::Task<ConversationEntity> createConversation(QString userId) override
    {
        const QString what = QStringLiteral("createConversation ") + userId;
        const Json answer = co_await held(what);
        co_return ConversationEntity::fromJson(answer);
    }
    void markRead(const QString &c) override { commands << QStringLiteral("markRead ") + c; }
    QCoro::Task<ConversationEntity> createGroupConversation(QString name, QStringList ids) override
    {
        // Ids are joined with commas, for example "createGroup Team u2,u3".
        const QString what = QStringLiteral("createGroup ") + name + u' ' + ids.join(u',');
        const Json answer = co_await held(what);
        co_return ConversationEntity::fromJson(answer);
    }
    QCoro::Task<QList<GroupMemberEntity>> getGroupMembers(QString c) override
    {
        const QString what = QStringLiteral("getGroupMembers ") + c;
        const Json answer = co_await held(what);
        QList<GroupMemberEntity> out;
        for (const Json &j : answer)
            out << GroupMemberEntity::fromJson(j);
        co_return out;
    }
    QCoro::Task<> addGroupMembers(QString c, QStringList ids) override
    {
        const QString what = QStringLiteral("addGroupMembers ") + c + u' ' + ids.join(u',');
        // Operations without a result still need an answer to finish, but its content is ignored.
        co_await held(what);
    }
    QCoro::Task<> removeGroupMember(QString c, QString u) override
    {
        const QString what = QStringLiteral("removeGroupMember ") + c + u' ' + u;
        co_await held(what);
    }
    QCoro::Task<> changeGroupMemberRole(QString c, QString u, QString role) override
    {
        const QString what = QStringLiteral("changeGroupMemberRole ") + c + u' ' + u + u' ' + role;
        co_await held(what);
    }
    QCoro::Task<> leaveGroup(QString c) override
    {
        const QString what = QStringLiteral("leaveGroup ") + c;
        co_await held(what);
    }
    QCoro::Task<> deleteGroup(QString c) override
    {
        const QString what = QStringLiteral("deleteGroup ") + c;
        co_await held(what);
    }
    QCoro::Task<> updateGroupInfo(QString c, GroupInfoChanges g) override
    {
        // Only the fields that are set are listed, in this fixed order, so the text shows exactly
        // what a change touches, such as "updateGroupInfo c1 name=Team,description=Hi".
        QStringList keys;
        if (g.name) keys << QStringLiteral("name=") + *g.name;
        if (g.avatarUrl) keys << QStringLiteral("avatarUrl=") + *g.avatarUrl;
        if (g.description) keys << QStringLiteral("description=") + *g.description;
        if (g.slowMode) keys << QStringLiteral("slowMode=%1").arg(*g.slowMode);
        if (g.topicsEnabled) keys << QStringLiteral("topicsEnabled=%1").arg(*g.topicsEnabled);
        if (g.autoDeleteDays) keys << QStringLiteral("autoDeleteDays=%1").arg(*g.autoDeleteDays);
        const QString what = QStringLiteral("updateGroupInfo ") + c + u' ' + keys.join(u',');
        co_await held(what);
    }
    QCoro::Task<Json> muteConversation(QString c, std::optional<qint64> minutes) override
    {
        // A dash stands for no duration given, which keeps "mute c1 -" distinct from "mute c1 0".
        const QString what = QStringLiteral("mute ") + c + u' ' +
                                (minutes ? QString::number(*minutes) : QStringLiteral("-"));
        co_return co_await held(what);
    }
    QCoro::Task<> unmuteConversation(QString c) override
    {
        const QString what = QStringLiteral("unmute ") + c;
        co_await held(what);
    }
    QCoro::Task<> saveDraft(QString c, QString text) override
    {
        // The brackets make an empty draft visible: clearing it reads "saveDraft c1 []".
        const QString what = QStringLiteral("saveDraft ") + c + QStringLiteral(" [") + text + u']';
        co_await held(what);
    }
    QCoro::Task<> setArchived(QString c, bool on) override
    {
        const QString what = QStringLiteral("setArchived ") + c + QStringLiteral(" %1").arg(on);
        co_await held(what);
    }
    QCoro::Task<> setChatPinned(QString c, bool on) override
    {
        const QString what = QStringLiteral("setChatPinned ") + c + QStringLiteral(" %1").arg(on);
        co_await held(what);
    }
    QCoro::Task<QList<MessageEntity>> forwardMessages(QString c, QStringList ids) override
    {
        const QString what = QStringLiteral("forward ") + c + u' ' + ids.join(u',');
        // The answer only decides when the call ends or whether it fails; the returned list is
        // empty whatever the test supplies.
        co_await held(what);
        co_return QList<MessageEntity>();
    }
    void editMessage(const QString &c, const QString &m, const QString &text) override
    {
        // The three-argument form of arg() substitutes in a single pass, so a message text that
        // itself contains "%1" is recorded as written.
        commands << QStringLiteral("edit %1 %2 %3").arg(c, m, text);
    }
    void deleteMessage(const QString &c, const QString &m, const QString &scope) override
    {
        commands << QStringLiteral("delete %1 %2 %3").arg(c, m, scope);
    }
    void sendTyping(const QString &c, bool on) override
    {
        commands << QStringLiteral("typing %1 %2").arg(c).arg(on);
    }
    QCoro::Task<Json> sendContactRequest(QString r) override
    {
        const QString what = QStringLiteral("sendContactRequest ") + r;
        co_return co_await held(what);
    }
    QCoro::Task<QList<Json>> getContactRequests() override
    {
        const QString what = QStringLiteral("getContactRequests");
        const Json answer = co_await held(what);
        // The answer must be a JSON array; its elements are handed on without being parsed into
        // entities.
        co_return QList<Json>(answer.begin(), answer.end());
    }
    QCoro::Task<QList<Json>> getSentContactRequests() override
    {
        const QString what = QStringLiteral("getSentContactRequests");
        const Json answer = co_await held(what);
        co_return QList<Json>(answer.begin(), answer.end());
    }
    QCoro::Task<Json> acceptContactRequest(QString id) override
    {
        const QString what = QStringLiteral("accept ") + id;
        co_return co_await held(what);
    }
    QCoro::Task<> rejectContactRequest(QString id) override
    {
        const QString what = QStringLiteral("reject ") + id;
        co_await held(what);
    }
    void reactToMessage(const QString &c, const QString &m, const QString &emoji) override
    {
        commands << QStringLiteral("react %1 %2 %3").arg(c, m, emoji);
    }
    QCoro::Task<Json> pinMessage(QString c, QString m) override
    {
        const QString what = QStringLiteral("pin %1 %2").arg(c, m);
        co_return co_await held(what);
    }
    QCoro::Task<Json> unpinMessage(QString c, QString m) override
    {
        const QString what = QStringLiteral("unpin %1 %2").arg(c, m);
        co_return co_await held(what);
    }
    QCoro::Task<Json> unpinAll(QString c) override
    {
        const QString what = QStringLiteral("unpinAll ") + c;
        co_return co_await held(what);
    }
    QCoro::Task<Json> dismissPins(QString c, std::optional<IsoDateTime> upTo) override
    {
        // As with muting, a dash marks an absent time limit.
        const QString what = QStringLiteral("dismissPins ") + c + u' ' +
                                (upTo ? upTo->toIsoString() : QStringLiteral("-"));
        co_return co_await held(what);
    }
    QCoro::Task<QString> getOrCreateSavedConversation() override { return never<QString>(); }
    QCoro::Task<QList<MessageEntity>> getPinnedMessages(QString) override { return never<QList<MessageEntity>>(); }

private:
    // Common path of the JSON requests: records the text, then waits for the answer. The text is
    // taken by value because the coroutine may outlive the caller's argument.
    QCoro::Task<Json> held(QString what)
    {
        auto call = std::make_shared<Call<Json>>();
        call->request = what;
        // Added before the wait, so the request can be seen while it is still unanswered.
        requests << call;
        co_return co_await awaitCall(call);
    }
    template <class T> static QCoro::Task<T> never()
    {
        throw std::runtime_error("not used here");
        // Not reached, but its co_return makes this function a coroutine, so the exception travels
        // in the task and appears where it is awaited instead of at the call.
        co_return T{};
    }
};

class FakeFacility final : public NotificationFacility
{
    Q_OBJECT
public:
    QStringList shown; // "payload|title|body"
    // When not empty, show() throws this text and records nothing.
    QString failShow;
    QCoro::Task<> initialize(QString) override { co_return; }
    QCoro::Task<> show(int, QString title, QString body, QString payload) override
    {
        if (!failShow.isEmpty())
            throw std::runtime_error(failShow.toStdString());
        // The id is dropped; a test recognises a notification by its payload, for example
        // "c1|Alice|hello".
        shown << payload + u'|' + title + u'|' + body;
        co_return;
    }
    QCoro::Task<> cancel(int) override { co_return; }
};

class FakeReadState final : public ReadStateSource
{
public:
    // Counts into a variable owned by the fixture, because the source itself is handed over to the
    // bloc and the test keeps no pointer to it.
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
    // Set by the test only: showAndFocus() counts the request without turning this on.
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
        // Changed before the signal, so a listener that asks state() gets the new value. The
        // signal goes out even when the state is the same as before, while assigning the field
        // directly changes it silently.
        current = s;
        emit stateChanged();
    }
};

// The events a holder was given, as they were added.
struct EventLog
{
    QList<MessengerEvent> events;

    // Picks out the events of one type in the order they were added, so their fields can be
    // checked.
    template <class E> QList<E> of() const
    {
        QList<E> out;
        for (const MessengerEvent &e : events) {
            if (const E *x = std::get_if<E>(&e))
                out << *x;
        }
        return out;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const MessengerEvent &e : events)
            out << kindOf(e);
        return out;
    }
    // The kinds added since `from` events were logged.
    QStringList kindsFrom(qsizetype from) const { return kinds().mid(from); }
    // Gives an event a short name so that whole sequences can be compared as string lists.
    static QString kindOf(const MessengerEvent &e)
    {
        return std::visit(
            [](const auto &x) -> QString {
                using T = std::decay_t<decltype(x)>;
                // The branch is chosen at compile time from the event's type. Types without a
                // branch all become "other", so a test that has to tell a further type apart needs
                // a new branch here.
                if constexpr (std::is_same_v<T, SyncMessagesRequested>)
                    return QStringLiteral("Sync");
                else if constexpr (std::is_same_v<T, LoadConversations>)
                    return QStringLiteral("LoadConversations");
                else if constexpr (std::is_same_v<T, LoadContactRequests>)
                    return QStringLiteral("LoadContactRequests");
                else if constexpr (std::is_same_v<T, LoadBadgeCounts>)
                    return QStringLiteral("LoadBadgeCounts");
                else if constexpr (std::is_same_v<T, ConnectMessenger>)
                    return QStringLiteral("Connect");
                else if constexpr (std::is_same_v<T, LoadGroupMembers>)
                    return QStringLiteral("LoadGroupMembers");
                else if constexpr (std::is_same_v<T, LoadSentContactRequests>)
                    return QStringLiteral("LoadSentContactRequests");
                else if constexpr (std::is_same_v<T, StartConversationWith>)
                    return QStringLiteral("StartConversationWith");
                else if constexpr (std::is_same_v<T, TypingReceived>)
                    return QStringLiteral("TypingReceived");
                else
                    return QStringLiteral("other");
            },
            e);
    }
};

// One holder over a fake repository, real stores in a fresh directory and a fake clock.
struct BlocFixture
{
    // Members are built in this order and destroyed in reverse. The directory must exist before
    // the boxes, and the boxes before the stores that work on them; the bloc comes after the
    // stores, repository and fakes it refers to, so it goes away before they do.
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
    // Owned by the notifications service declared next, whose initializer takes this pointer. The
    // raw pointer is kept so that tests can read what was shown, and it is valid only as long as
    // that service lives.
    FakeFacility *facility = new FakeFacility;
    DesktopNotificationsService notifications{std::unique_ptr<NotificationFacility>(facility)};
    // How often the bloc fetched the read state, counted through FakeReadState.
    int reconciles = 0;
    int disconnects = 0;
    QStringList keyFetches;
    // While false, the bloc is told that there is no key service and gets an empty function.
    bool keyServiceRegistered = false;
    int tempCounter = 0;
    std::unique_ptr<MessengerBloc> bloc;
    // Number of stateChanged signals since the fixture was built.
    int published = 0;
    EventLog log;
    // Senders of accepted requests, as the contacts list hears of them.
    QStringList contactsAdded;

    BlocFixture()
    {
        // waitFor runs the event loop until the task is done, so the stores are ready before
        // make() builds the bloc on them.
        QCoro::waitFor(MessengerCacheService::init(boxes));
        QCoro::waitFor(outbox.init());
        boxes.box(SyncCursorStorage::kBoxName);
        QCoro::waitFor(notifications.initialize([](const QString &) {}));
        make();
    }

    // Can be called again to put a new bloc on the same stores and repository, much like a restart
    // of the app. The log, the counters and the recorded calls carry on from their current values.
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
            // Read each time the bloc asks, so a test can register the service after the bloc has
            // been built.
            if (!keyServiceRegistered)
                return {};
            return [this](QString userId) -> QCoro::Task<> {
                // Recorded before the failure below, so even the fetch for user "bad" shows up in
                // the list.
                keyFetches << userId;
                if (userId == QLatin1String("bad"))
                    throw std::runtime_error("no keys");
                co_return;
            };
        };
        // Gives predictable ids, temp_1, temp_2 and so on, that tests can spell out. The count is
        // not reset by make().
        deps.newTempId = [this] { return QStringLiteral("temp_%1").arg(++tempCounter); };
        deps.onEvent = [this](const MessengerEvent &e) { log.events << e; };
        deps.contactAdded = [this](const QString &userId) { contactsAdded << userId; };
        bloc = std::make_unique<MessengerBloc>(std::move(deps));
        // Connected once the bloc exists, so signals sent from inside its constructor are not
        // counted. The connection ends when that bloc is destroyed.
        QObject::connect(bloc.get(), &MessengerBloc::stateChanged, [this] { ++published; });
    }

    const MessengerState &state() const { return bloc->state(); }

    // Lets queued events start and finished answers come back.
    static void settle()
    {
        // Handling one event can queue the next, so a single pass may not be enough. Five passes
        // cover short chains; a longer one needs another settle().
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Returns after the loop has run, so the requests the event led to can usually be inspected
    // right away. Those requests stay pending until they are answered.
    void add(MessengerEvent e)
    {
        bloc->add(std::move(e));
        settle();
    }

    // Connects as `userId` and answers nothing; the follow-up loads stay pending.
    void connectAs(const std::optional<QString> &userId = QStringLiteral("u1"))
    {
        // Passing nullopt connects with a token but no known user.
        add(ConnectMessenger{QStringLiteral("tok"), userId});
    }

    QStringList ids(const QString &conversationId) const
    {
        QStringList out;
        // Ids appear in the order the state holds them, so a comparison checks sorting as well as
        // content. A conversation with no messages gives an empty list.
        for (const MessageEntity &m : state().messages.value(conversationId))
            out << m.id;
        return out;
    }
};

inline Json obj(std::initializer_list<std::pair<const char *, Json>> entries)
{
    // Starts as an object, so an empty list of entries gives {} and not null. If a key is
    // repeated, the last value wins.
    Json j = Json::object();
    for (const auto &[k, v] : entries)
        j[k] = v;
    return j;
}

// Times count in seconds from a fixed 10:00:00 UTC, so results do not depend on the real clock: 90
// gives 10:01:30 and a negative value lies before ten.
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

// Changes its own copy, so the message passed in can be reused with another time.
inline MessageEntity withTime(MessageEntity m, const IsoDateTime &sentAt)
{
    m.sentAt = sentAt;
    return m;
}

// Minutes count from 09:00 UTC on the same day as msg(), so 60 gives 10:00, the default time of a
// message. Without a minute the conversation has no last message time.
inline ConversationEntity conv(const QString &id, std::optional<qint64> minute = std::nullopt)
{
    ConversationEntity c{.id = id, .participantIds = {QStringLiteral("u1")}};
    if (minute)
        c.lastMessageAt = IsoDateTime::fromMsSinceEpoch(
            QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch() +
            *minute * 60000);
    return c;
}

// Builds a getMessages answer. The list is written in the order given, so the caller has to supply
// the newest message first.
inline Json page(const QList<MessageEntity> &newestFirst, std::optional<QString> next = {})
{
    Json list = Json::array();
    for (const MessageEntity &m : newestFirst)
        list.push_back(m.toJson());
    Json p = Json::object();
    p["messages"] = list;
    // The key is present in each page; null says that there is no further cursor.
    p["nextCursor"] = next ? Json(toStd(*next)) : Json(nullptr);
    return p;
}

} // namespace orvel::test
