#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;
class IMessengerRepository;
class SecureStorageService;

// Moves the saved messages that old versions kept on the device (box "saved_messages") into
// the user's SAVED conversation, once per installation (flag "saved_migrated_v1" = "true").
//
// A run needs the realtime connection, so it runs on each connection until it is done, one run
// at a time. Entries go in ascending "savedAt" order, one after another, each under a temporary
// id kept with the entry, so a resend after a lost acknowledgement is the same message for the
// service. An acknowledged entry leaves the box at once; a missing acknowledgement, a lost
// connection or any failure ends the run and leaves the rest for the next connection. Only
// after the last entry are the box deleted and the flag written.
class HiveFavoritesMigrationService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("saved_messages");
    static inline const QString kDoneKey = QStringLiteral("saved_migrated_v1");
    static constexpr qint64 kAckTimeoutMs = 10000;

    HiveFavoritesMigrationService(IMessengerRepository &repository, SecureStorageService &secure,
                                  BoxStore &boxes, Clock &clock = Clock::instance(),
                                  qint64 ackTimeoutMs = kAckTimeoutMs, QObject *parent = nullptr);
    ~HiveFavoritesMigrationService() override;

    // Follows the messenger's connection from now on: runs on every "connect" until done, and
    // at once when already connected. Does nothing once the migration is done.
    void attach();
    // One run; never throws (failures are logged). A call while a run is going only asks for
    // another run after it.
    QCoro::Task<> runOnce();
    bool isRunning() const { return m_running; }

    // Sign-out: a running run sends nothing more, and the entries not yet moved are dropped
    // with the box, since they belong to the account that signs out.
    void stopForSignOut();
    static void discardLegacyEntries(BoxStore &boxes);

signals:
    // After each runOnce that started a run, whatever its outcome.
    void runEnded();

private:
    enum class AckOutcome { Acked, TimedOut, ConnectionLost, Stopped };
    struct AckWait;
    struct Entry;

    QCoro::Task<> runGuarded();
    QCoro::Task<AckOutcome> sendAndAwaitAck(QString savedConversationId, Entry entry);
    bool isDone() const;
    void onConnected();

    IMessengerRepository &m_repository;
    SecureStorageService &m_secure;
    BoxStore &m_boxes;
    Clock &m_clock;
    qint64 m_ackTimeoutMs;
    QMetaObject::Connection m_connectConnection;
    std::shared_ptr<AckWait> m_wait; // the acknowledgement being waited for
    quint64 m_generation = 0;        // bumped by sign-out: a run of an older one stops
    bool m_running = false;
    bool m_rerun = false;
};

} // namespace orvel
