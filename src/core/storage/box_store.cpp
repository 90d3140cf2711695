/*
 * Keeps named key/value boxes as tables of one SQLite file, with the whole content of each open
 * box in memory, where lookups are answered. A write goes to SQLite first, then to memory, then to
 * the listeners; inside a transaction the signals wait for the outermost commit, and an undo list
 * puts memory back on a rollback. A box has to be opened before it is written. Boxes can also be
 * read ahead on a worker thread with a connection of its own, and their values enter the store
 * only on the store's thread, after the worker is joined.
 */
#include "box_store.h"

#include "json_string_text.h"

#include "core/utils/logging.h"
#include "core/utils/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace orvel {

namespace {

QString sqlError(const QSqlQuery &q)
{
    return q.lastError().text();
}

QString quoted(const QString &identifier)
{
    // Names are checked against [a-z0-9_]+ before they get here; quoting keeps them
    // identifiers whatever they are.
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// SQLite's primary result codes that matter when opening.
enum SqliteCode {
    kSqlitePerm = 3,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteReadOnly = 8,
    kSqliteIoErr = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteCantOpen = 14,
    kSqliteNotADb = 26,
};

// Why opening failed, and whether that shows the file itself is damaged.
struct OpenFailure
{
    QString detail;
    int code = 0; // primary result code; 0 when unknown
    bool damaged = false;
};

// The low byte of an extended result code is the primary one: 266 & 0xff is 10, an I/O error. The
// message text decides about damage only when the driver gave no usable code.
OpenFailure failureOf(const QSqlError &error)
{
    OpenFailure f;
    f.detail = error.text();
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known);
    f.code = known ? (code & 0xff) : 0;
    if (f.code)
        f.damaged = f.code == kSqliteCorrupt || f.code == kSqliteNotADb;
    else
        f.damaged = f.detail.contains(u"malformed") || f.detail.contains(u"not a database");
    return f;
}

// A sentence for the user: what keeps the client's data from being used, and what to do.
QString explain(const OpenFailure &f, const QString &path)
{
    switch (f.code) {
    case kSqliteBusy:
    case kSqliteLocked:
        return QStringLiteral("The data file %1 is in use by another program. Close that "
                              "program (or another copy of Orvel ID) and start again.")
            .arg(path);
    case kSqliteFull:
        return QStringLiteral("The disk that holds %1 is full. Free some space and start "
                              "again.")
            .arg(path);
    case kSqliteReadOnly:
    case kSqlitePerm:
    case kSqliteCantOpen:
        return QStringLiteral("The data file %1 cannot be opened for writing. Check that its "
                              "folder exists and is writable, then start again.")
            .arg(path);
    default:
        return QStringLiteral("The data file %1 cannot be read or written (%2). Your data "
                              "was left as it is; check the disk and start again.")
            .arg(path, f.detail);
    }
}

// Busy, locked, damaged and I/O codes all end in other, as does the unknown code 0; only a full
// disk and a file that cannot be written are told apart.
StoreFailure failureOfCode(int code)
{
    switch (code) {
    case 0:
        return StoreFailure::other;
    case kSqliteFull:
        return StoreFailure::diskFull;
    case kSqliteReadOnly:
    case kSqlitePerm:
    case kSqliteCantOpen:
        return StoreFailure::readOnly;
    default:
        return StoreFailure::other;
    }
}

} // namespace

// The answer none means the exception is of neither kind, not that the operation succeeded.
StoreFailure storeFailureOf(const std::exception &e)
{
    if (const auto *write = dynamic_cast<const BoxWriteError *>(&e))
        return failureOfCode(write->code());
    if (const auto *unavailable = dynamic_cast<const BoxStoreUnavailableError *>(&e))
        return failureOfCode(unavailable->code());
    return StoreFailure::none;
}

std::string PlainJsonCodec::encodeUtf8(const QString &, const Json &value) const
{
    // Most boxes hold a record's JSON text as one string: escaped here in one pass, the same
    // bytes the library writes. Anything else, or text that is not well-formed (which the
    // library refuses), goes through the library.
    if (!value.is_string())
        return value.dump();
    const std::string &text = value.get_ref<const std::string &>();
    std::string out;
    // Leaves room for the two quotes and for escapes of a quarter of the text: 100 bytes reserve
    // 127. Longer results still fit, at the price of a reallocation.
    out.reserve(text.size() + text.size() / 4 + 2);
    if (!appendJsonString(out, text))
        return value.dump();
    return out;
}

// The BoxOpenError thrown here passes through load() unchanged, and openRecreating() answers it by
// dropping the table. A codec that throws for a passing reason would therefore cost the box its
// content there.
Json PlainJsonCodec::decode(const QString &key, const QString &stored) const
{
    auto value = parseJson(stored);
    if (!value)
        throw BoxOpenError("value of \"" + toStd(key) + "\" is not valid JSON");
    return *value;
}

// ---- Box ----

Box::Box(BoxStore &store, QString name, std::shared_ptr<const BoxCodec> codec)
    : m_store(store), m_name(std::move(name)), m_codec(std::move(codec))
{
}

// Points into the box's own map and copies nothing, so the pointer must not be held across a write
// to the box or its closing. get() returns a copy for such uses.
const Json *Box::find(const QString &key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

std::optional<Json> Box::get(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

QStringList Box::keys() const
{
    QStringList out;
    out.reserve(qsizetype(m_values.size()));
    for (const auto &[k, v] : m_values)
        out << k;
    return out;
}

void Box::put(const QString &key, const Json &value)
{
    // The value is encoded before the store is called, so a codec that throws leaves both the
    // table and memory as they were.
    std::vector<BoxStore::Write> writes;
    writes.push_back({key, m_codec->encodeUtf8(key, value), value});
    m_store.writeEntries(*this, writes);
}

void Box::put(const QString &key, Json &&value)
{
    std::vector<BoxStore::Write> writes;
    // Braced initialisers are evaluated left to right, so the value is encoded before it is moved
    // from. Swapping the two would encode a moved-from value.
    writes.push_back({key, m_codec->encodeUtf8(key, value), std::move(value)});
    m_store.writeEntries(*this, writes);
}

// Every value is encoded before the first is written, and writeEntries() puts several writes into
// one transaction, so the entries land together or not at all. An empty list writes nothing.
void Box::putAll(const std::vector<std::pair<QString, Json>> &entries)
{
    std::vector<BoxStore::Write> writes;
    writes.reserve(entries.size());
    for (const auto &[k, v] : entries)
        writes.push_back({k, m_codec->encodeUtf8(k, v), v});
    m_store.writeEntries(*this, writes);
}

void Box::remove(const QString &key)
{
    if (!contains(key))
        return;
    std::vector<BoxStore::Write> writes;
    // Without stored text writeEntries() runs the DELETE, and without a value it erases the entry
    // from memory.
    writes.push_back({key, std::nullopt, std::nullopt});
    m_store.writeEntries(*this, writes);
}

void Box::clear()
{
    m_store.clearBox(*this);
}

void Box::Statement::reset()
{
    sqlite3_finalize(m_stmt); // a no-op on null
    m_stmt = nullptr;
}

// ---- BoxStore ----

BoxStore::BoxStore(const QString &dir, QObject *parent) : BoxStore(dir, kBusyWaitMs, parent) {}

// A constructor that throws never reaches the destructor, so openDatabase() has to remove its own
// connection before each exception it raises on a failed opening.
BoxStore::BoxStore(const QString &dir, int busyWaitMs, QObject *parent)
    : QObject(parent), m_busyWaitMs(busyWaitMs)
{
    if (!ensurePrivateDir(dir))
        throw BoxOpenError("cannot create the data directory " + toStd(dir));
    m_path = QDir(dir).filePath(QStringLiteral("boxes.sqlite"));
    // Qt keeps connections in one list for the whole process. The object's address in the name
    // keeps two stores alive at the same time from replacing each other's connection.
    m_connection = QStringLiteral("orvel_boxes_%1").arg(quintptr(this), 0, 16);
    openDatabase(true);
}

// A background read of boxes: filled by its worker thread, taken in on the store's thread only
// after the worker has been joined.
struct BoxStore::Preload
{
    struct Read
    {
        QString name;
        QString table;
        std::shared_ptr<const BoxCodec> codec;
        bool exists = false;
        BoxEntries values;
    };
    QStringList names;
    std::vector<Read> reads;
    QString error; // set when any read failed: the store's thread opens the group itself
    std::thread worker;

    // Runs on the worker: a read-only connection of its own (WAL lets it read beside the
    // store's connection), dropped before the thread ends.
    void run(const QString &path, int busyWaitMs)
    {
        const QString connection = QStringLiteral("orvel_preload_%1").arg(quintptr(this), 0, 16);
        {
            // A Qt connection may be used only in the thread that made it, hence one opened here
            // and not the store's. The inner scope ends db before removeDatabase(), which expects
            // that no copy of the connection is left.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            db.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyWaitMs));
            if (!db.open())
                error = db.lastError().text();
            // The first error ends the loop. Boxes read before it are not used either, since
            // installPreload() then opens the whole group itself.
            for (Read &r : reads) {
                if (!error.isEmpty())
                    break;
                readOne(db, r);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void readOne(const QSqlDatabase &db, Read &r)
    {
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
        exists.addBindValue(QStringLiteral("box_") + r.name);
        if (!exists.exec()) {
            error = sqlError(exists);
            return;
        }
        // A table that is not there is no error. This connection is read-only and cannot make it,
        // so exists stays false and installPreload() creates the box on the store's thread.
        r.exists = exists.next();
        if (!r.exists)
            return;
        QSqlQuery q(db);
        // The rows are walked once, so Qt need not cache them for going back.
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT key, value FROM %1").arg(r.table))) {
            error = sqlError(q);
            return;
        }
        while (q.next()) {
            const QString key = q.value(0).toString();
            // An exception that leaves a std::thread's function ends the program, so a decode
            // failure is handed over as text in error.
            try {
                r.values.emplace(key, r.codec->decode(key, q.value(1).toString()));
            } catch (const std::exception &e) {
                error = QStringLiteral("box \"%1\": %2").arg(r.name, QString::fromUtf8(e.what()));
                return;
            }
        }
    }
};

BoxStore::~BoxStore()
{
    // A read still running finishes first; what it read is dropped with the store.
    for (const auto &preload : m_preloads)
        if (preload->worker.joinable())
            preload->worker.join();
    m_preloads.clear();
    m_boxes.clear(); // finalizes their statements before the connection closes
    m_db = nullptr;
    {
        // The argument false fetches the connection without opening it. The scope ends this copy
        // before removeDatabase() below.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Makes at most two attempts. A damaged file is moved aside and the call repeats with
// allowRecovery false, so damage found the second time throws BoxOpenError instead of looping. A
// file that is intact but cannot be used throws BoxStoreUnavailableError on either attempt.
void BoxStore::openDatabase(bool allowRecovery)
{
    // SQLite gives the WAL and shared-memory files the database file's mode.
    if (!QFile::exists(m_path)) {
        // SQLite takes an empty file for a new database. Making it first lets makeFilePrivate()
        // run before there is any content or a WAL file beside it.
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    makeFilePrivate(m_path);

    std::optional<OpenFailure> failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        // A database another program holds is waited for this long before it counts as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyWaitMs));
        if (!db.open()) {
            failure = failureOf(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
                failure = failureOf(q.lastError());
            } else if (q.value(0).toString() != u"ok") {
                // The query itself succeeded, so lastError() has no code to offer. The code and
                // the damaged flag are set by hand, which sends the file down the recovery path.
                failure = OpenFailure{QStringLiteral("quick_check: ") + q.value(0).toString(),
                                      kSqliteCorrupt, true};
            } else if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                       || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
                       // Removed values (tokens, keys) must not linger in free pages.
                       || !q.exec(QStringLiteral("PRAGMA secure_delete=ON"))) {
                failure = failureOf(q.lastError());
            }
        }
    }
    if (!failure) {
        // The handle belongs to Qt's driver and is only borrowed, so it must not be closed here.
        // Statements prepared on it and QSqlQuery calls share one connection, and with it the same
        // open savepoints. The type name is checked because the cast depends on it.
        const QVariant handle = QSqlDatabase::database(m_connection, false).driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        // damaged stays false in this failure, so a missing handle leaves the file in place.
        if (!m_db)
            failure = OpenFailure{QStringLiteral("no SQLite handle")};
    }
    if (!failure)
        return;

    {
        // Closed and removed before the file is touched: moveFileAside() must not rename an open
        // database, and the second attempt registers the same connection name again.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    // Only a file that is damaged goes aside. Locked, full, read-only or failing disks leave
    // an intact file: replacing it would lose the device id, keys, the session and unsent
    // changes.
    if (!failure->damaged) {
        qCWarning(lcStorage).noquote() << "[Storage] box database" << m_path
                                       << "cannot be used now (" << failure->detail
                                       << ") - left in place";
        throw BoxStoreUnavailableError(toStd(explain(*failure, m_path)), failure->code);
    }
    if (!allowRecovery)
        throw BoxOpenError("cannot open the box database: " + toStd(failure->detail));
    moveFileAside(failure->detail);
    openDatabase(false);
}

void BoxStore::moveFileAside(const QString &reason)
{
    const QString suffix = QStringLiteral(".damaged-")
                           + QDateTime::currentDateTimeUtc().toString(
                               QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The side files go along because they belong to the old content and would otherwise lie
    // beside the new database under its name. The suffix stands before -wal and -shm, so each
    // still bears the renamed database's name plus its ending, as SQLite expects.
    for (const QString &ext : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString from = m_path + ext;
        if (QFile::exists(from))
            QFile::rename(from, m_path + suffix + ext);
    }
    qCWarning(lcStorage).noquote() << "[Storage] box database" << m_path << "is unusable ("
                                   << reason << ") - moved aside as" << (m_path + suffix)
                                   << "and started a new one";
}

bool BoxStore::isValidBoxName(const QString &name)
{
    // Asked on every box() call, so no pattern; and a pattern's `$` would let a trailing line
    // break through.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
    });
}

void BoxStore::checkName(const QString &name) const
{
    if (!isValidBoxName(name))
        throw InvalidBoxNameError("invalid box name \"" + toStd(name) + "\"");
}

// The box notes lives in the table box_notes. The name comes back quoted for pasting into SQL,
// where a table name cannot be a bound parameter; lookups in sqlite_master bind the bare name
// instead.
QString BoxStore::tableFor(const QString &name) const
{
    return quoted(QStringLiteral("box_") + name);
}

// Runs on the store's connection, so it takes part in whatever savepoint is open and is undone
// with it. The primary code goes into the exception for storeFailureOf().
void BoxStore::exec(const QString &sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw BoxWriteError(toStd(sqlError(q)), failureOf(q.lastError()).code);
}

// Starts one worker for the boxes that are not open yet. An earlier preload holding one of the
// names is taken in first, which waits for its worker, so no name is pending in two groups. When
// nothing is left to read, no thread starts.
void BoxStore::preloadRecreating(const QStringList &names)
{
    auto preload = std::make_shared<Preload>();
    preload->names = names;
    for (const QString &name : names) {
        checkName(name);
        settlePreload(name);
        if (isOpen(name))
            continue;
        // A closed box keeps its codec and a new name gets the plain one. Its decode() will run on
        // the worker thread, so a codec must not depend on the store's thread.
        const auto it = m_boxes.find(name);
        std::shared_ptr<const BoxCodec> codec =
            it != m_boxes.end() ? it->second->m_codec : std::make_shared<PlainJsonCodec>();
        preload->reads.push_back({name, tableFor(name), std::move(codec), false, {}});
    }
    if (preload->reads.empty())
        return;
    m_preloads.push_back(preload);
    // The worker gets copies of the path and the wait, and reads no member of the store. The raw
    // pointer holds because the preload is owned by m_preloads, or by installPreload(), until the
    // worker is joined. The weak pointer makes the queued call do nothing when the preload was
    // taken in earlier and is gone.
    preload->worker = std::thread(
        [this, raw = preload.get(), weak = std::weak_ptr<Preload>(preload), path = m_path,
         wait = m_busyWaitMs] {
            raw->run(path, wait);
            // Queued to the store's thread; a store gone meanwhile has joined this thread
            // before it went, and its posted events go with it.
            QMetaObject::invokeMethod(
                this,
                [this, weak] {
                    if (const auto p = weak.lock())
                        installPreload(p);
                },
                Qt::QueuedConnection);
        });
}

// Stays true after the worker has finished, until the group is taken in on the store's thread.
// Names of the group that were open already count too.
bool BoxStore::isPreloading(const QString &name) const
{
    return std::any_of(m_preloads.begin(), m_preloads.end(),
                       [&](const auto &p) { return p->names.contains(name); });
}

void BoxStore::settlePreload(const QString &name)
{
    const auto it = std::find_if(m_preloads.begin(), m_preloads.end(),
                                 [&](const auto &p) { return p->names.contains(name); });
    // Takes in the whole group, not just this name, and blocks until its worker is done. The
    // pointer is passed by value, so erasing the list entry inside does not destroy the preload in
    // use.
    if (it != m_preloads.end())
        installPreload(*it);
}

// Reached from the worker's queued call and from settlePreload(), whichever comes first; the other
// then finds the preload gone from the list.
void BoxStore::installPreload(std::shared_ptr<Preload> preload)
{
    const auto it = std::find(m_preloads.begin(), m_preloads.end(), preload);
    if (it == m_preloads.end())
        return; // taken in already
    // Erased before anything else: box() and openRecreating() below call settlePreload() for the
    // same names and would otherwise come back here with the same preload.
    m_preloads.erase(it);
    // The join is what makes reads and error readable without a lock, since the worker can no
    // longer write to them.
    if (preload->worker.joinable())
        preload->worker.join();
    if (!preload->error.isEmpty()) {
        qCWarning(lcStorage).noquote() << "[Storage] background read of boxes"
                                       << preload->names.join(u", ")
                                       << "failed, reading them here:" << preload->error;
        // Any error leads here, also a passing one such as a busy file. The tables are dropped
        // only if reading them on the store's own connection raises a BoxOpenError as well.
        openRecreating(preload->names);
        return;
    }
    for (Preload::Read &r : preload->reads) {
        // An open box keeps its values, which may hold later writes. A name listed twice in the
        // group is also skipped here on its second turn.
        if (isOpen(r.name))
            continue;
        if (!r.exists) {
            box(r.name, r.codec); // creates the empty table
            continue;
        }
        auto box = m_boxes.find(r.name);
        if (box == m_boxes.end())
            box = m_boxes.emplace(r.name, std::unique_ptr<Box>(new Box(*this, r.name, r.codec)))
                      .first;
        box->second->m_values = std::move(r.values);
        // Loading raises no signal; the changed generation is the mark that the whole content was
        // replaced. load() and closeBox() step it for the same reason.
        ++box->second->m_generation;
        box->second->m_open = true;
    }
}

bool BoxStore::isOpen(const QString &name) const
{
    const auto it = m_boxes.find(name);
    return it != m_boxes.end() && it->second->m_open;
}

// Asks the database and not m_boxes, so a box that was never opened is found too. A query that
// fails counts as not existing.
bool BoxStore::boxExists(const QString &name) const
{
    checkName(name);
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(QStringLiteral("box_") + name);
    return q.exec() && q.next();
}

// Returns the box, opened if need be. Box objects stay in m_boxes until the store is destroyed,
// closed ones included, so the reference and the raw pointers in the undo and signal lists outlive
// closeBox().
Box &BoxStore::box(const QString &name, std::shared_ptr<const BoxCodec> codec)
{
    checkName(name);
    settlePreload(name);
    auto it = m_boxes.find(name);
    // An open box is returned as it is, and a codec passed along then has no effect. This includes
    // a box that the preload settled just above has opened.
    if (it != m_boxes.end() && it->second->m_open)
        return *it->second;
    if (it == m_boxes.end()) {
        if (!codec)
            codec = std::make_shared<PlainJsonCodec>();
        it = m_boxes.emplace(name, std::unique_ptr<Box>(new Box(*this, name, codec))).first;
    } else if (codec) {
        it->second->m_codec = std::move(codec);
    }
    Box &b = *it->second;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)")
                    .arg(tableFor(name))))
        throw BoxOpenError("cannot create box \"" + toStd(name) + "\": " + toStd(sqlError(q)));
    // If this throws, the box stays in m_boxes but closed, and the next call tries the load again.
    load(b);
    b.m_tableLost = false;
    // A rollback would take a table made here with it, so the box is noted for
    // rollbackTransaction(). It is noted even if the table existed before, which does no harm:
    // restoreTable() creates it only if it is missing.
    if (m_depth > 0)
        m_madeInTransaction.push_back(&b);
    return b;
}

// Runs before a write when a rollback has removed the table. The flag falls only after the CREATE
// succeeded, so a failure is tried again at the next write; inside a transaction the box is noted
// anew, as this table can be rolled back too.
void BoxStore::restoreTable(Box &b)
{
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)")
             .arg(tableFor(b.m_name)));
    b.m_tableLost = false;
    if (m_depth > 0)
        m_madeInTransaction.push_back(&b);
}

void BoxStore::load(Box &b)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT key, value FROM %1").arg(tableFor(b.m_name))))
        throw BoxOpenError("cannot read box \"" + toStd(b.m_name) + "\": " + toStd(sqlError(q)));
    // Filled apart and moved in at the end, so a failure halfway leaves the box's values,
    // generation and open flag untouched.
    BoxEntries values;
    while (q.next()) {
        const QString key = q.value(0).toString();
        try {
            values.emplace(key, b.m_codec->decode(key, q.value(1).toString()));
        } catch (const BoxOpenError &) {
            // A BoxOpenError goes on unchanged, while other exceptions are turned into one below,
            // because openRecreating() catches only that type.
            throw;
        } catch (const std::exception &e) {
            throw BoxOpenError("box \"" + toStd(b.m_name) + "\": " + e.what());
        }
    }
    b.m_values = std::move(values);
    ++b.m_generation;
    b.m_open = true;
}

// Gives the stored text without any codec, straight from the table, whether or not the box is
// open. A missing table throws instead of giving an empty map.
std::map<QString, QString> BoxStore::readRaw(const QString &name) const
{
    checkName(name);
    std::map<QString, QString> out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT key, value FROM %1").arg(tableFor(name))))
        throw BoxOpenError("cannot read box \"" + toStd(name) + "\": " + toStd(sqlError(q)));
    while (q.next())
        out.emplace(q.value(0).toString(), q.value(1).toString());
    return out;
}

// A BoxOpenError costs the box its whole content: the table is dropped and made again empty.
// Another kind of exception, such as a BoxWriteError from the DROP, goes to the caller.
Box &BoxStore::openRecreating(const QString &name)
{
    try {
        return box(name);
    } catch (const BoxOpenError &e) {
        qCWarning(lcStorage).noquote()
            << "[Storage] box" << name << "unreadable, recreating it:" << e.what();
        deleteBox(name);
        return box(name);
    }
}

// Treats the names as one unit. If the second of three cannot be read, all three tables are
// dropped and made again, including the first, which had opened well, so the boxes never end up
// half old and half empty.
void BoxStore::openRecreating(const QStringList &names)
{
    try {
        for (const QString &name : names)
            box(name);
    } catch (const BoxOpenError &e) {
        qCWarning(lcStorage).noquote()
            << "[Storage] boxes" << names.join(u", ") << "unreadable, recreating them:" << e.what();
        for (const QString &name : names)
            deleteBox(name);
        for (const QString &name : names)
            box(name);
    }
}

void BoxStore::closeBox(const QString &name)
{
    // A pending preload is taken in first; arriving later, it would open the box again behind the
    // caller's back.
    settlePreload(name);
    const auto it = m_boxes.find(name);
    if (it == m_boxes.end())
        return;
    it->second->m_values.clear();
    ++it->second->m_generation;
    it->second->m_open = false;
    // The statements have the table's name in their SQL, so they go before deleteBox() or
    // renameBox() changes the table. prepared() compiles them again when needed.
    it->second->m_upsert.reset();
    it->second->m_delete.reset();
}

void BoxStore::deleteBox(const QString &name)
{
    checkName(name);
    settlePreload(name);
    // Memory is given up before the table. If the DROP fails, the box is merely closed and box()
    // can load it again. No signal tells listeners of the removal.
    closeBox(name);
    exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(tableFor(name)));
}

// Only the table moves: the Box object of the old name stays behind closed, and the content is
// reached by opening the new name. SQLite refuses the rename if the new table exists, which
// arrives as a BoxWriteError.
void BoxStore::renameBox(const QString &name, const QString &newName)
{
    checkName(name);
    checkName(newName);
    settlePreload(newName);
    closeBox(name);
    exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(tableFor(name), tableFor(newName)));
}

// Compiles a statement on first use and then hands out the same one until closeBox() or a rollback
// finalizes it. A failure throws, so callers do not have to test for null.
sqlite3_stmt *BoxStore::prepared(Box::Statement &statement, const QString &sql)
{
    if (!statement.get()) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                               statement.out(), nullptr)
            != SQLITE_OK) {
            statement.reset();
            throw BoxWriteError("cannot prepare a write: " + std::string(sqlite3_errmsg(m_db)),
                                sqlite3_errcode(m_db) & 0xff);
        }
    }
    return statement.get();
}

void BoxStore::writeEntries(Box &b, std::vector<Write> &writes)
{
    if (!b.m_open)
        throw BoxWriteError("box \"" + toStd(b.m_name) + "\" is not open");
    if (b.m_tableLost)
        restoreTable(b);
    // Several writes outside a transaction call this method again inside one, where the depth is
    // above 0 and the loop runs. Within a transaction already open, a failing write leaves the
    // earlier ones to that transaction's rollback.
    if (writes.size() > 1 && m_depth == 0) {
        transaction([&] { writeEntries(b, writes); });
        return;
    }
    for (Write &w : writes) {
        // Bound as UTF-8 without a copy: the statement is reset before the bytes go.
        const QByteArray key = w.key.toUtf8();
        sqlite3_stmt *stmt;
        if (w.stored) {
            // An existing key keeps its row and index entry; only the value is rewritten.
            stmt = prepared(b.m_upsert,
                            QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?) "
                                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                                .arg(tableFor(b.m_name)));
            sqlite3_bind_text(stmt, 2, w.stored->data(), int(w.stored->size()), SQLITE_STATIC);
        } else {
            stmt = prepared(b.m_delete,
                            QStringLiteral("DELETE FROM %1 WHERE key = ?").arg(tableFor(b.m_name)));
        }
        sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(stmt);
        // The message is copied before the reset, because later calls on the connection may
        // replace it. Reset and clearing also run after a failure, leaving the statement ready for
        // its next use.
        const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(m_db);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE)
            throw BoxWriteError((w.stored ? "write to \"" : "delete in \"") + toStd(b.m_name)
                                    + "\" failed: " + error,
                                rc & 0xff);
        // Disk took it: now memory. The previous value moves to the undo list, the new one in.
        const auto it = b.m_values.find(w.key);
        const bool had = it != b.m_values.end();
        // An empty previous value marks a key that was new, which a rollback erases. The entry
        // moved from here is refilled or erased right below, so nobody sees it hollow.
        if (m_depth > 0)
            m_undo.push_back({&b, w.key, had ? std::optional<Json>(std::move(it->second))
                                             : std::nullopt});
        if (w.value) {
            if (had)
                it->second = std::move(*w.value);
            else
                b.m_values.emplace(w.key, std::move(*w.value));
        } else if (had) {
            b.m_values.erase(it);
        }
        // Outside a transaction the loop has at most one write, announced once memory holds it.
        // Inside one the signal waits, as a rollback may still take the write back.
        if (m_depth > 0)
            m_pendingSignals.emplace_back(&b, w.key);
        else
            announce({{&b, w.key}});
    }
}

void BoxStore::clearBox(Box &b)
{
    if (!b.m_open)
        throw BoxWriteError("box \"" + toStd(b.m_name) + "\" is not open");
    if (b.m_tableLost)
        restoreTable(b);
    if (b.m_values.empty())
        return;
    // The table is emptied first, so if SQLite refuses, the exception leaves memory and listeners
    // untouched.
    exec(QStringLiteral("DELETE FROM %1").arg(tableFor(b.m_name)));
    const QStringList removed = b.keys();
    if (m_depth > 0) {
        for (const QString &k : removed) {
            // The values are copied to the undo list while they are still in the map; it is
            // cleared only after the loop.
            m_undo.push_back({&b, k, b.get(k)});
            m_pendingSignals.emplace_back(&b, k);
        }
        b.m_values.clear();
        return;
    }
    b.m_values.clear();
    std::vector<std::pair<Box *, QString>> written;
    written.reserve(size_t(removed.size()));
    for (const QString &k : removed)
        written.emplace_back(&b, k);
    announce(std::move(written));
}

void BoxStore::execOnHandle(const std::string &sql)
{
    char *message = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
        rc != SQLITE_OK) {
        // SQLite allocated the message, so it is copied before sqlite3_free(), which accepts null.
        const std::string error = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw BoxWriteError(error, rc & 0xff);
    }
}

void BoxStore::beginTransaction()
{
    // Savepoints let a nested call join the outer transaction and still undo only its part.
    // Run on the handle: a refresh opens and releases one per chunk of writes.
    execOnHandle("SAVEPOINT sp" + std::to_string(m_depth));
    m_undoMarks.push_back(m_undo.size());
    m_signalMarks.push_back(m_pendingSignals.size());
    m_madeMarks.push_back(m_madeInTransaction.size());
    ++m_depth;
}

void BoxStore::commitTransaction()
{
    // Released before the depth drops: a release the disk refuses (the commit of the outer
    // one) throws with this level still open, and rollbackTransaction() undoes it.
    execOnHandle("RELEASE sp" + std::to_string(m_depth - 1));
    --m_depth;
    m_undoMarks.pop_back();
    m_signalMarks.pop_back();
    m_madeMarks.pop_back();
    // After a nested commit the undo entries and signals stay in the lists and now belong to the
    // outer level, which can still be rolled back.
    if (m_depth > 0)
        return;
    m_madeInTransaction.clear();
    m_undo.clear();
    // Moved out before announcing: a listener may write or open a transaction of its own, and that
    // would fill m_pendingSignals during the walk.
    auto signalsToSend = std::move(m_pendingSignals);
    m_pendingSignals.clear();
    announce(std::move(signalsToSend));
}

void BoxStore::announce(std::vector<std::pair<Box *, QString>> written)
{
    // One list per box: a refresh of a thousand keys is one call to each reader (the decoded
    // records, the watchers), not a thousand. All boxes' lists go out before any single key,
    // so a per-key listener that reads another box finds it marked as changed already.
    std::vector<std::pair<Box *, QStringList>> perBox;
    // Boxes keep the order of their first write and keys the order of theirs: a1, b1, a2 become a
    // with 1, 2 and then b with 1. A key written twice is listed twice.
    for (auto &[b, key] : written) {
        auto it = std::find_if(perBox.begin(), perBox.end(),
                               [b = b](const auto &p) { return p.first == b; });
        if (it == perBox.end()) {
            perBox.emplace_back(b, QStringList());
            it = perBox.end() - 1;
            it->second.reserve(qsizetype(written.size()));
        }
        it->second.append(std::move(key));
    }
    for (const auto &[b, keys] : perBox)
        emit b->keysChanged(keys);
    for (const auto &[b, keys] : perBox)
        for (const QString &key : keys)
            emit b->changed(key);
}

void BoxStore::rollbackTransaction()
{
    // Names the savepoint this level opened: at depth 2 it is sp1. The same holds after a failed
    // commit, which leaves the depth unchanged.
    --m_depth;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.exec(QStringLiteral("ROLLBACK TO sp%1").arg(m_depth));
    // ROLLBACK TO undoes the changes but keeps the savepoint open. The release removes it, and for
    // sp0 that also ends the transaction.
    q.exec(QStringLiteral("RELEASE sp%1").arg(m_depth));
    const size_t mark = m_undoMarks.back();
    m_undoMarks.pop_back();
    // Newest first, because a key may occur more than once. Written from 1 to 2 to 3, it has left
    // 1 and then 2 in the list; going backwards sets 2 and finally 1, while going forwards would
    // end at 2.
    while (m_undo.size() > mark) {
        Undo u = std::move(m_undo.back());
        m_undo.pop_back();
        if (u.previous)
            u.box->m_values.insert_or_assign(u.key, *u.previous);
        else
            u.box->m_values.erase(u.key);
    }
    // Drops only the signals of this level: with a mark of 3 and 5 waiting, the last two go and
    // the outer level's three remain.
    m_pendingSignals.resize(m_signalMarks.back());
    m_signalMarks.pop_back();
    // A table made inside went with the rollback (a box first opened by a write that a full
    // disk refused): the box stays open, and its table is made again at its next write.
    for (size_t i = m_madeMarks.back(); i < m_madeInTransaction.size(); ++i) {
        Box *made = m_madeInTransaction[i];
        made->m_tableLost = true;
        made->m_upsert.reset();
        made->m_delete.reset();
    }
    m_madeMarks.pop_back();
    // After an inner rollback the entries stay listed. If the outer level rolls back as well, they
    // are marked once more, which changes nothing for a table already lost.
    if (m_depth == 0)
        m_madeInTransaction.clear();
}

} // namespace orvel
