#pragma once

#include "core/utils/json.h"
#include "features/group_calls/domain/group_call.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class GroupCallRepository;
class MessengerRemoteDataSource;

// --- events ---------------------------------------------------------------------------------
// The user's actions name the call they act on.
struct CreateCall
{
    QStringList userIds;
    bool operator==(const CreateCall &) const = default;
};
struct JoinCall
{
    QString callId;
    bool operator==(const JoinCall &) const = default;
};
struct DeclineCall
{
    QString callId;
    bool operator==(const DeclineCall &) const = default;
};
struct LeaveCall
{
    QString callId;
    bool operator==(const LeaveCall &) const = default;
};
struct InviteMore
{
    QString callId;
    QStringList userIds;
    bool operator==(const InviteMore &) const = default;
};
struct Kick
{
    QString callId;
    QString userId;
    bool operator==(const Kick &) const = default;
};
struct MuteAll
{
    QString callId;
    bool operator==(const MuteAll &) const = default;
};
struct EndCall
{
    QString callId;
    bool operator==(const EndCall &) const = default;
};
// The service's pushes, each carrying the socket event's object as received.
struct StatusUpdated
{
    Json payload;
    bool operator==(const StatusUpdated &) const = default;
};
struct Kicked
{
    Json payload;
    bool operator==(const Kicked &) const = default;
};
struct MuteRequested
{
    Json payload;
    bool operator==(const MuteRequested &) const = default;
};
struct HostChanged
{
    Json payload;
    bool operator==(const HostChanged &) const = default;
};
struct Ended
{
    Json payload;
    bool operator==(const Ended &) const = default;
};
using GroupCallEvent = std::variant<CreateCall, JoinCall, DeclineCall, LeaveCall, InviteMore, Kick,
                                    MuteAll, EndCall, StatusUpdated, Kicked, MuteRequested,
                                    HostChanged, Ended>;
QString toString(const GroupCallEvent &event);

// --- states ---------------------------------------------------------------------------------
#define ORVEL_GROUP_CALL_STATE(Name)                                                               \
    static constexpr const char *name = #Name;                                                     \
    bool operator==(const Name &) const = default;

struct GroupCallIdle
{
    ORVEL_GROUP_CALL_STATE(GroupCallIdle)
};
struct GroupCallCreating
{
    ORVEL_GROUP_CALL_STATE(GroupCallCreating)
};
// Waiting for the host to start the call.
struct GroupCallLobby
{
    GroupCall call;
    ORVEL_GROUP_CALL_STATE(GroupCallLobby)
};
struct GroupCallActive
{
    GroupCall call;
    ORVEL_GROUP_CALL_STATE(GroupCallActive)
};
struct GroupCallError
{
    QString message;
    ORVEL_GROUP_CALL_STATE(GroupCallError)
};
#undef ORVEL_GROUP_CALL_STATE
using GroupCallState =
    std::variant<GroupCallIdle, GroupCallCreating, GroupCallLobby, GroupCallActive, GroupCallError>;
QString toString(const GroupCallState &state);

// The state holder of the user's group call: the user's actions and the service's pushes in,
// GroupCallState values out. Handlers run side by side; the joining flag drops status pushes
// while a join runs. Pushes act only on the call they name.
class GroupCallBloc : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
public:
    static inline const QString kCreateFailed = QStringLiteral("Не удалось создать звонок");
    static inline const QString kJoinFailed = QStringLiteral("Не удалось присоединиться");

    // The work behind a user action; the client has no group-call write requests, so the
    // default fails at once.
    using Work = std::function<QCoro::Task<>(const GroupCallEvent &)>;

    GroupCallBloc(GroupCallRepository &repository, MessengerRemoteDataSource &realtime,
                  QObject *parent = nullptr);
    ~GroupCallBloc() override;

    void add(GroupCallEvent event);
    const GroupCallState &state() const { return m_state; }
    QString stateName() const;
    bool isJoining() const { return m_joining; }
    // Stops following the pushes (in the order they were opened); nothing is handled after.
    void close();
    bool isClosed() const { return m_closed; }

    // Test seams: put the holder in a state, replace the work of the user actions.
    void enterForTest(GroupCallState state) { emitState(std::move(state)); }
    void setWorkForTest(Work work) { m_work = std::move(work); }

signals:
    void stateChanged();
    // The host asks everyone in the active call to mute.
    void muteRequested(const QString &callId);

private:
    void subscribeSocket();
    void emitState(GroupCallState state);
    // The call of a call state, or null.
    const GroupCall *currentCall() const;
    bool namesCurrentCall(const Json &payload) const;

    void onStatusUpdated(const StatusUpdated &event);
    void onKicked(const Kicked &event);
    void onMuteRequested(const MuteRequested &event);
    void onHostChanged(const HostChanged &event);
    void onEnded(const Ended &event);
    QCoro::Task<> onCreate(CreateCall event);
    QCoro::Task<> onJoin(JoinCall event);
    QCoro::Task<> onEndingAction(GroupCallEvent event);
    QCoro::Task<> onSwallowedAction(GroupCallEvent event);

    GroupCallRepository &m_repository;
    MessengerRemoteDataSource &m_realtime;
    QList<QMetaObject::Connection> m_subscriptions;
    GroupCallState m_state = GroupCallIdle{};
    bool m_joining = false;
    bool m_closed = false;
    Work m_work;
};

} // namespace orvel
