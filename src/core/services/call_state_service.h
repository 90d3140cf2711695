#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class CallAudioChannel;
class Clock;
class DioClient;
class EndpointService;
class MediaRoom;
class RoomClient;

// The recording the user of this device asked for in a line's room, as its initiator: kept with
// the line while no call screen shows it, so the next screen of the line stops it as the
// user's own (and never one another person started).
struct CallLineRecording
{
    struct Asked
    {
        QString identity;
        QString name;
        std::optional<bool> accepted;
        bool operator==(const Asked &) const = default;
    };
    QString initiatorId;
    QString initiatorName;
    bool forTranscription = false;
    // Still asking the others; the answers so far.
    bool consentPending = false;
    QList<Asked> asked;
    // Everybody agreed: the recorder's start was asked for (it may be on its way).
    bool approved = false;
    // The recorder's start succeeded.
    bool running = false;
    bool operator==(const CallLineRecording &) const = default;
};

// One call the client is connected to.
struct CallLine
{
    std::shared_ptr<MediaRoom> room;
    QString roomName;
    std::optional<QString> conversationId;
    std::optional<QString> e2eeKey;
    QString token;
    std::optional<QString> calleeName;
    bool isHeld = false;
    // The microphone was off when the line was held, so switching back leaves it off.
    bool mutedBeforeHold = false;
    std::optional<CallLineRecording> ownRecording;
};

// The process-wide record of room calls: at most three lines, one active, the others held. It
// outlives every call screen; a line keeps its room connected until it ends.
class CallStateService : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        RoomClient *rooms = nullptr;
        DioClient *dio = nullptr;
        EndpointService *endpoints = nullptr;
        CallAudioChannel *audio = nullptr;
        Clock *clock = nullptr; // none: Clock::instance()
    };
    static constexpr int kMaxLines = 3;

    CallStateService();
    explicit CallStateService(Deps deps, QObject *parent = nullptr);
    ~CallStateService() override;

    // The registered service; before one is registered, an unconfigured one that cannot join.
    static CallStateService &instance();
    static void setInstance(CallStateService *service);

    // Of the active line; none without one.
    std::shared_ptr<CallLine> activeLine() const;
    std::shared_ptr<MediaRoom> room() const;
    std::optional<QString> roomName() const;
    std::optional<QString> conversationId() const;
    std::optional<QString> e2eeKey() const;
    std::optional<QString> lkToken() const;

    QList<std::shared_ptr<CallLine>> allLines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }
    bool canAddLine() const { return lineCount() < kMaxLines; }
    bool hasLines() const { return !m_lines.isEmpty(); }

    void setRoom(std::shared_ptr<MediaRoom> room, const QString &roomName,
                 const std::optional<QString> &conversationId,
                 const std::optional<QString> &e2eeKey, const QString &token,
                 const std::optional<QString> &calleeName = std::nullopt);
    QCoro::Task<> holdAndSwitch(QString roomName);
    QCoro::Task<> endLine(QString roomName);
    QCoro::Task<> endCall();
    void notifyEnded();

    // Joins a room with no call screen; never throws.
    virtual QCoro::Task<bool> connectInBackground(QString roomName, QString conversationId,
                                                  std::optional<QString> e2eeKey);
    QCoro::Task<bool> waitForBackgroundConnect();
    bool isBackgroundConnecting() const { return m_backgroundConnecting; }

    void markSelfAnswered(const QString &room) { m_selfAnswered.insert(room); }
    bool didSelfAnswer(const QString &room) const { return m_selfAnswered.contains(room); }
    bool isAnsweredElsewhere(const QString &room) const { return m_answeredElsewhere.contains(room); }
    void markAnsweredElsewhere(const QString &room) { m_answeredElsewhere.insert(room); }
    void clearAnsweredState(const QString &room);
    void markAiTwinActive(const QString &room) { m_aiTwinRooms.insert(room); }
    void unmarkAiTwinActive(const QString &room) { m_aiTwinRooms.remove(room); }
    bool isAiTwinActive(const QString &room) const { return m_aiTwinRooms.contains(room); }

    // A call screen answers for the room it shows (`shownRoom`, none while it shows none) until
    // it is cleared; the lines no screen shows are ended by CallLineEndings when their end is
    // said.
    void setScreen(QObject *screen, std::function<std::optional<QString>()> shownRoom);
    void clearScreen(QObject *screen);
    bool shownByScreen(const QString &roomName) const;
    void markOutgoing(const QString &calleeId, const std::optional<QString> &room);
    void clearOutgoing(const std::optional<QString> &peerId = std::nullopt);

signals:
    void callPresenceChanged(bool anyLine);
    // The new active room; a null text when no line is left.
    void activeRoomChanged(const QString &roomName);

protected:
    // POST "/voice/rooms/<room>/join" with {}; the answer body.
    virtual QCoro::Task<Json> requestJoin(QString roomName);

private:
    class Completion;

    std::shared_ptr<CallLine> line(const QString &roomName) const;
    QCoro::Task<> holdLine(std::shared_ptr<CallLine> line);
    QCoro::Task<bool> runBackgroundConnect(QString roomName, QString conversationId,
                                           std::optional<QString> e2eeKey);
    void settle(const std::shared_ptr<Completion> &completion, bool value);
    Clock &clock() const;

    Deps m_deps;
    QList<std::shared_ptr<CallLine>> m_lines;
    std::optional<QString> m_activeRoom;
    bool m_backgroundConnecting = false;
    std::shared_ptr<Completion> m_completion;
    quint64 m_generation = 0;
    std::optional<QString> m_outgoingCalleeId;
    std::optional<QString> m_outgoingRoom;
    QSet<QString> m_aiTwinRooms;
    QSet<QString> m_answeredElsewhere;
    QSet<QString> m_selfAnswered;
    struct Screen
    {
        QPointer<QObject> screen;
        std::function<std::optional<QString>()> shownRoom;
    };
    QList<Screen> m_screens;
};

} // namespace orvel
