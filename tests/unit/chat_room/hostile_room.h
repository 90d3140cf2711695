#pragma once

#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "support/stand_in.h"
#include "unit/api/http_test_support.h"

#include <QDateTime>

#include <functional>

namespace orvel::test {

// What other people send into a room, as the hostile-content test and benchmark push it.

inline QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// About `bytes` of words, as a long pasted text would be.
inline QString words(qsizetype bytes)
{
    static const QString word = QStringLiteral("lorem ipsum dolor sit amet ");
    return word.repeated(bytes / word.size() + 1).left(bytes);
}

// A message from Bob (u2) into the direct chat dm-1.
inline Json pushedMessage(const char *id, const QString &content)
{
    return Json{{"id", id},          {"conversationId", "dm-1"}, {"senderId", "u2"},
                {"senderName", "Bob Demo"}, {"content", toStd(content)}, {"sentAt", toStd(nowIso())}};
}

// A call invitation (id "call_invite_r") whose content nests `depth` arrays inside its JSON.
inline Json deepInvitation(int depth)
{
    const QString deep = QStringLiteral(R"({"action":"call_invite","roomName":"r","e2eeKey":"k","x":)")
                         + QString(depth, u'[') + QString(depth, u']') + u'}';
    Json invite = pushedMessage("call_invite_r", deep);
    invite["isSystem"] = true;
    return invite;
}

// The stand-in's control body that relays `message` to u1 as the service relays a peer's.
inline Json emitToU1(const Json &message)
{
    return Json{{"userId", "u1"}, {"event", "new_message"}, {"data", message}};
}

// The whole client signed in as u1 against the stand-in, with the direct chat dm-1 holding
// four messages from u2.
class HostileRoom
{
public:
    explicit HostileRoom(StandIn &standIn) : standIn(standIn), ui(standIn) {}

    void seed()
    {
        control(standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "dm-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 4}, {"days", 1}});
    }
    // `prepare` seeds local data (the message cache) before start-up.
    void startSignedIn(const std::function<void(BoxStore &)> &prepare = {})
    {
        SignIn how;
        how.mailbox = true;
        how.prepare = prepare;
        ui.startSignedIn(how);
        // Connected as u1 before the room opens.
        QTRY_VERIFY_WITH_TIMEOUT(
            ui.registry().get<MessengerBloc>().state().currentUserId == QStringLiteral("u1"),
            15000);
    }
    void goToRoom() { ui.router().go(QStringLiteral("/dashboard/messenger/dm-1")); }
    // Opens dm-1 and waits for the message `shownId` in it.
    void openRoom(const QString &shownId)
    {
        goToRoom();
        QTRY_VERIFY_WITH_TIMEOUT(ui.find(QStringLiteral("chatRoomScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.find(QStringLiteral("message_") + shownId), 15000);
        // Until the list has taken its opening place (the first unread at the top), a message
        // pushed now lands wherever that place leaves it, perhaps out of sight.
        QTRY_VERIFY_WITH_TIMEOUT(ui.find(QStringLiteral("messageList"))->property("shown").toBool(), 15000);
    }
    void push(const Json &message) { push(dumpJsonBytes(emitToU1(message))); }
    // A control body written out in advance, so that a test timing the client does not time
    // the writing of a large body.
    void push(const QByteArray &emitBody)
    {
        QCOMPARE(standIn.callWithText(0, "POST", QStringLiteral("/__control/emit"), emitBody, 60000).status,
                 200);
    }

    StandIn &standIn;
    ClientDriver ui;
};

} // namespace orvel::test
