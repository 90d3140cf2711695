#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CallRealtime;
class CallStateService;
class MediaRoom;
struct CallLine;

// Ends what the user started in a line no call screen shows, as a screen's hang-up does: the
// room hears that the user's recording ended (or that the asking stopped), and the recorder
// is asked to stop; its answer is not waited for. A line without the user's own recording is
// left alone, whoever records in it.
void endOwnRecording(const CallLine &line,
                     const std::function<QCoro::Task<Json>(QString path, Json body)> &post);

// Ends the call lines no call screen shows when their end is said, as a shown call's screen
// hangs up: the service's "call_ended" for their room, or the last other person gone from
// the room for a while. A call left running behind its closed screen is over here when it is
// over elsewhere, and the next call button places a new call instead of entering the ended
// room.
class CallLineEndings : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        CallStateService *calls = nullptr;
        CallRealtime *realtime = nullptr;
        Clock *clock = nullptr;
        // POST "/messenger/call-ended" with {"conversationId", "roomName"}; may throw.
        std::function<QCoro::Task<Json>(QString path, Json body)> post{};
    };
    // As long as a shown call waits before it hangs up in a room left empty.
    static constexpr qint64 kEmptyRoomMs = 3000;

    explicit CallLineEndings(Deps deps, QObject *parent = nullptr);
    ~CallLineEndings() override;

private:
    struct Watch
    {
        QPointer<MediaRoom> room;
        QMetaObject::Connection changed;
        // A person (not one of the room's bots) was there: a room that empties after that
        // has been left.
        bool personSeen = false;
        Clock::TimerId emptyTimer = 0;
    };

    void onCallEnded(const QString &roomName);
    // Follows the rooms of the lines as they come and go.
    void watchLines();
    void onRoomChanged(const QString &roomName);
    bool handledElsewhere(const QString &roomName) const;
    QCoro::Task<> end(QString roomName, QString why);
    void forget(const QString &roomName);

    Deps m_deps;
    QHash<QString, Watch> m_watched;
    QSet<QString> m_ending;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace orvel
