/*
 * Moves saved messages from a local box to the user's saved conversation on the service, oldest
 * first and one at a time. attach() ties a run to each connect; runOnce() keeps runs from
 * overlapping, and runGuarded() sends an entry, waits in sendAndAwaitAck() and removes the entry
 * once acknowledged. A stored done flag ends the work for good, while a failed run leaves the
 * unsent entries for the next connect. m_generation and m_wait let stopForSignOut() end a waiting
 * run.
 */
#include "hive_favorites_migration_service.h"

#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/messenger/domain/messenger_repository.h"
#include "core/utils/json_integer.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <stdexcept>

namespace orvel {

namespace {

// A stored temporary id is reused only if it starts with this; otherwise the run makes a new one.
const QLatin1String kTempPrefix("temp_");

// Names the field and the JSON type but not the value, so the content of a saved message does not
// get into the log through this error.
[[noreturn]] void wrongType(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("saved_messages entry.") + field + ": unexpected " +
                          value.type_name());
}

// A text value: absent or null gives none.
std::optional<QString> optionalText(const Json &entry, const char *field)
{
    const auto it = entry.find(field);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(field, *it);
    return toQString(it->get<std::string>());
}

// The text form "savedAt" is ordered by: absent or null count as "".
QString savedAtText(const Json &entry)
{
    const auto it = entry.find("savedAt");
    if (it == entry.end() || it->is_null())
        return QString();
    // A value that is not text is ordered by its JSON text, so the number 10 comes before 9.
    return it->is_string() ? toQString(it->get<std::string>()) : dumpJson(*it);
}

// Closes the legacy box when a run ends while it is still open.
struct CloseBoxOnExit
{
    BoxStore &boxes;
    ~CloseBoxOnExit()
    {
        // An exception leaving a destructor would end the program. The box may also be closed
        // already, or never have been opened, when a run returns early.
        try {
            if (boxes.isOpen(HiveFavoritesMigrationService::kBoxName))
                boxes.closeBox(HiveFavoritesMigrationService::kBoxName);
        } catch (...) {
        }
    }
};

} // namespace

// One entry of the legacy box as it is sent.
struct HiveFavoritesMigrationService::Entry
{
    QString key;
    Json value;
    QString savedAt;
    QString content;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<QString> fileType;
    std::optional<qint64> fileSize;
    QString clientTempId;
};

// Settled once; the waiting run resumes on a later turn of the event loop, never inside the
// signal that settled it.
struct HiveFavoritesMigrationService::AckWait
{
    std::optional<AckOutcome> outcome;
    std::coroutine_handle<> waiting;
    QPointer<QObject> context;

    void settle(AckOutcome value)
    {
        // The first outcome wins: a time limit or a lost connection that follows the
        // acknowledgement changes nothing.
        if (outcome)
            return;
        outcome = value;
        // Without a handle the run has not suspended yet; await_ready() will then see the outcome
        // and it goes straight on.
        if (!waiting || !context)
            return;
        // The handle is taken out so that it is resumed once at most. The queued call belongs to
        // the context object and is dropped if that object is destroyed first.
        const std::coroutine_handle<> h = std::exchange(waiting, {});
        QMetaObject::invokeMethod(context, [h] { h.resume(); }, Qt::QueuedConnection);
    }

};

namespace {

// The awaiter holds the shared state only, so a copy the compiler makes of it still resumes.
template <typename Wait> struct SharedAwaiter
{
    std::shared_ptr<Wait> wait;
    bool await_ready() const noexcept { return wait->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> h) const noexcept { wait->waiting = h; }
    auto await_resume() const { return *wait->outcome; }
};

} // namespace

HiveFavoritesMigrationService::HiveFavoritesMigrationService(IMessengerRepository &repository,
                                                             SecureStorageService &secure,
                                                             BoxStore &boxes, Clock &clock,
                                                             qint64 ackTimeoutMs, QObject *parent)
    : QObject(parent), m_repository(repository), m_secure(secure), m_boxes(boxes),
      m_clock(clock), m_ackTimeoutMs(ackTimeoutMs)
{
}

HiveFavoritesMigrationService::~HiveFavoritesMigrationService() = default;

bool HiveFavoritesMigrationService::isDone() const
{
    try {
        return m_secure.read(kDoneKey) == QStringLiteral("true");
    } catch (const std::exception &) {
        // An unreadable flag counts as not done, so the work is tried again instead of being
        // skipped.
        return false;
    }
}

void HiveFavoritesMigrationService::attach()
{
    if (m_connectConnection || isDone())
        return;
    // Connected before the present state is checked, so a connection made already still starts a
    // run. A second attach() returns above because the stored connection is valid.
    m_connectConnection = QObject::connect(&m_repository, &IMessengerRepository::reconnectStream,
                                           this, [this] { onConnected(); });
    if (m_repository.isConnected())
        onConnected();
}

void HiveFavoritesMigrationService::onConnected()
{
    if (isDone()) {
        QObject::disconnect(m_connectConnection);
        return;
    }
    runDetached(runOnce(), QStringLiteral("[HiveFavoritesMigration]"));
}

void HiveFavoritesMigrationService::stopForSignOut()
{
    // The generation changes before the wait is settled, so the run sees on resuming that it is
    // outdated. It must not touch its box reference then, because the box is deleted just below.
    ++m_generation;
    if (m_wait)
        m_wait->settle(AckOutcome::Stopped);
    discardLegacyEntries(m_boxes);
}

void HiveFavoritesMigrationService::discardLegacyEntries(BoxStore &boxes)
{
    if (boxes.boxExists(kBoxName))
        boxes.deleteBox(kBoxName);
}

QCoro::Task<> HiveFavoritesMigrationService::runOnce()
{
    if (m_running) {
        // Requests during a run are merged: three more connects lead to one further pass, not
        // three.
        m_rerun = true;
        co_return;
    }
    QPointer<HiveFavoritesMigrationService> self(this);
    m_running = true;
    do {
        // Cleared before the pass, not after it, so a connect that comes during the pass is kept
        // for the loop condition.
        m_rerun = false;
        co_await runGuarded();
        if (!self)
            co_return;
    } while (m_rerun && !isDone() && m_repository.isConnected());
    m_running = false;
    emit runEnded();
}

QCoro::Task<> HiveFavoritesMigrationService::runGuarded()
{
    QPointer<HiveFavoritesMigrationService> self(this);
    // The generation this run belongs to; a different value after a wait means a sign-out came in
    // between.
    const quint64 generation = m_generation;
    const CloseBoxOnExit closeBox{m_boxes};
    try {
        if (isDone())
            co_return;
        // Nothing was ever stored, or it was deleted before the flag could be written; both count
        // as finished.
        if (!m_boxes.boxExists(kBoxName)) {
            m_secure.write(kDoneKey, QStringLiteral("true"));
            co_return;
        }
        Box &box = m_boxes.box(kBoxName);
        if (box.isEmpty()) {
            m_boxes.deleteBox(kBoxName);
            m_secure.write(kDoneKey, QStringLiteral("true"));
            co_return;
        }

        // All entries are copied and checked before the first is sent, so one malformed entry
        // stops the run with nothing sent. The copy also lets the loop below change the box.
        QList<Entry> entries;
        for (const auto &[key, value] : box.entries()) {
            if (!value.is_object())
                wrongType("value", value);
            Entry e;
            e.key = key;
            e.value = value;
            e.savedAt = savedAtText(value);
            e.content = optionalText(value, "content").value_or(QString());
            e.fileUrl = optionalText(value, "fileUrl");
            e.fileName = optionalText(value, "fileName");
            e.fileType = optionalText(value, "fileType");
            const auto size = value.find("fileSize");
            if (size != value.end() && !size->is_null()) {
                const std::optional<qint64> whole = integerFromJson(
                    *size, {.dropFraction = true, .min = -9'000'000'000'000'000, .max = 9'000'000'000'000'000});
                if (!whole)
                    wrongType("fileSize", *size);
                e.fileSize = *whole;
            }
            const std::optional<QString> kept = stringAt(value, "clientTempId");
            // An id kept by an earlier run is taken over, so this send counts as a repeat of that
            // message.
            if (kept && kept->startsWith(kTempPrefix))
                e.clientTempId = *kept;
            entries.append(std::move(e));
        }
        // Entries without a saved time have empty text and come first; equal times keep the order
        // of the box.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return QString::compare(a.savedAt, b.savedAt) < 0;
        });

        // Nothing can be delivered without the connection; the next "connect" runs again.
        if (!m_repository.isConnected())
            co_return;
        const QString savedId = co_await m_repository.getOrCreateSavedConversation();
        // The object is checked first, because reading m_generation needs it. Both can have
        // changed during the request.
        if (!self || generation != m_generation)
            co_return;

        for (Entry &entry : entries) {
            if (generation != m_generation)
                co_return;
            if (!m_repository.isConnected())
                throw std::runtime_error("realtime connection lost");
            if (entry.clientTempId.isEmpty()) {
                // Kept with the entry first: a resend after a lost acknowledgement is the same
                // message for the service.
                entry.clientTempId = kTempPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
                Json value = entry.value;
                value["clientTempId"] = toStd(entry.clientTempId);
                // Written before the send, so the id survives if the program ends while the
                // acknowledgement is outstanding.
                box.put(entry.key, value);
            }
            const AckOutcome outcome = co_await sendAndAwaitAck(savedId, entry);
            if (!self)
                co_return;
            // Both tests are needed: a sign-out may come after the acknowledgement was settled but
            // before the queued resume. The outcome is then Acked although the box is already
            // gone.
            if (outcome == AckOutcome::Stopped || generation != m_generation)
                co_return;
            // Throwing leaves this entry and those after it in the box and the flag unset, so the
            // next connect starts with this entry again under the same id.
            if (outcome == AckOutcome::TimedOut)
                throw std::runtime_error("no acknowledgement within the time limit");
            if (outcome == AckOutcome::ConnectionLost)
                throw std::runtime_error("realtime connection lost");
            box.remove(entry.key);
        }
        // Deleted before the flag is written. If the program ends in between, the next run finds
        // no box and sets the flag; in the other order isDone() would stop later runs and the box
        // would stay.
        m_boxes.deleteBox(kBoxName);
        m_secure.write(kDoneKey, QStringLiteral("true"));
    } catch (const std::exception &e) {
        qCDebug(lcFavoritesMigration).noquote()
            << "[HiveFavoritesMigration] failed: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<HiveFavoritesMigrationService::AckOutcome>
HiveFavoritesMigrationService::sendAndAwaitAck(QString savedConversationId, Entry entry)
{
    auto wait = std::make_shared<AckWait>();
    wait->context = this;
    // Shared with stopForSignOut(), which settles the wait from outside.
    m_wait = wait;
    const QString tempId = entry.clientTempId;
    const QMetaObject::Connection acked = QObject::connect(
        &m_repository, &IMessengerRepository::messageAckedStream, this,
        [wait, tempId](const Json &payload) {
            // Acknowledgements of other messages pass through the same signal and are ignored
            // unless the temporary id matches.
            if (stringAt(payload, "clientTempId") == tempId)
                wait->settle(AckOutcome::Acked);
        });
    const QMetaObject::Connection lost =
        QObject::connect(&m_repository, &IMessengerRepository::disconnectStream, this,
                         [wait](const QString &) { wait->settle(AckOutcome::ConnectionLost); });
    // The callback holds the shared state and not this object, so it can fire late without harm.
    const Clock::TimerId timer =
        m_clock.schedule(m_ackTimeoutMs, [wait] { wait->settle(AckOutcome::TimedOut); });

    OutgoingMessage message;
    message.conversationId = savedConversationId;
    message.content = entry.content;
    message.fileUrl = entry.fileUrl;
    message.fileName = entry.fileName;
    message.fileSize = entry.fileSize;
    message.fileType = entry.fileType;
    message.clientTempId = tempId;
    // Sent after both signals and the timer are in place, so an acknowledgement that arrives
    // during this call is not missed.
    m_repository.sendMessage(message);

    const SharedAwaiter<AckWait> awaiter{wait};
    const AckOutcome outcome = co_await awaiter;
    // Resumed through this object's event queue: it still exists here.
    QObject::disconnect(acked);
    QObject::disconnect(lost);
    m_clock.cancel(timer);
    // Cleared only while it is still this wait, so a newer one is left alone.
    if (m_wait == wait)
        m_wait.reset();
    co_return outcome;
}

} // namespace orvel
