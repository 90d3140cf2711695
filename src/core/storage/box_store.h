#pragma once

#include "core/utils/json.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvel {

class BoxStore;

// A box name that is not [a-z0-9_]+; refused before any SQL runs.
class InvalidBoxNameError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// A box whose table cannot be read, or that holds a value that cannot be decoded.
class BoxOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The database file cannot be used now although nothing shows it is damaged: another program
// holds it locked, the disk is full, the directory is read-only or the disk fails. The file is
// left where it is; what() is a plain sentence for the user.
class BoxStoreUnavailableError : public std::runtime_error
{
public:
    explicit BoxStoreUnavailableError(const std::string &what, int code = 0)
        : std::runtime_error(what), m_code(code)
    {
    }
    // SQLite's primary result code, 0 when unknown.
    int code() const { return m_code; }

private:
    int m_code = 0;
};

// A write SQLite refused; disk and memory are left as they were. `code()` is SQLite's primary
// result code (SQLITE_FULL for a full disk), 0 when none was given.
class BoxWriteError : public std::runtime_error
{
public:
    explicit BoxWriteError(const std::string &what, int code = 0)
        : std::runtime_error(what), m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code = 0;
};

// Why the store refused a write, in terms the user can act on.
enum class StoreFailure { none, diskFull, readOnly, other };
// The kind of a failure a store write raised; `none` for anything that is not one.
StoreFailure storeFailureOf(const std::exception &e);

// Turns a box's JSON values into the text stored on disk and back. The plain codec stores
// the JSON text; the encrypted box seals it.
class BoxCodec
{
public:
    virtual ~BoxCodec() = default;
    virtual QString encode(const QString &key, const Json &value) const = 0;
    // encode() as the UTF-8 bytes that are written; a codec that can give them without a
    // QString in between says so here.
    virtual std::string encodeUtf8(const QString &key, const Json &value) const
    {
        return encode(key, value).toStdString();
    }
    // Throws when the stored text cannot be turned back into a value.
    virtual Json decode(const QString &key, const QString &stored) const = 0;
};

// The order of QString's own operator<, with the views made in place: clang does not inline that
// operator, and a box's lookups are a tree walk of such comparisons.
struct BoxKeyLess
{
    bool operator()(const QString &a, const QString &b) const noexcept
    {
        return QtPrivate::compareStrings(QStringView(a.constData(), a.size()),
                                         QStringView(b.constData(), b.size()), Qt::CaseSensitive)
            < 0;
    }
};
using BoxEntries = std::map<QString, Json, BoxKeyLess>;

// A named key-value box: one table of the store's database, held in memory once opened.
// Reads come from memory; a write reaches SQLite first and memory only when it succeeded.
class Box : public QObject
{
    Q_OBJECT
public:
    const QString &name() const { return m_name; }

    std::optional<Json> get(const QString &key) const;
    // The stored value without a copy, or nullptr; valid until the next write of the box.
    const Json *find(const QString &key) const;
    bool contains(const QString &key) const { return m_values.count(key) > 0; }
    QStringList keys() const;
    qsizetype size() const { return qsizetype(m_values.size()); }
    bool isEmpty() const { return m_values.empty(); }
    bool isOpen() const { return m_open; }
    const BoxEntries &entries() const { return m_values; }
    // Changes whenever the contents are replaced as a whole (opened, closed, deleted), which
    // announces no single key.
    quint64 generation() const { return m_generation; }

    void put(const QString &key, const Json &value);
    void put(const QString &key, Json &&value);
    // Several entries in one commit.
    void putAll(const std::vector<std::pair<QString, Json>> &entries);
    void remove(const QString &key);
    void clear();

signals:
    // Once per commit that wrote this box (a write outside a transaction is its own commit):
    // every key it wrote, in the order written (a key written twice is named twice; a clear
    // names each key it removed). Sent to every box's listeners before any `changed`.
    void keysChanged(const QStringList &keys);
    // After each committed write of `key` (a clear emits once per key it removed).
    void changed(const QString &key);

private:
    friend class BoxStore;
    Box(BoxStore &store, QString name, std::shared_ptr<const BoxCodec> codec);

    BoxStore &m_store;
    QString m_name;
    std::shared_ptr<const BoxCodec> m_codec;
    BoxEntries m_values;
    quint64 m_generation = 0;
    bool m_open = false;
    // Its table was made inside a transaction that was rolled back: made again before the
    // next write (memory already holds what is on disk).
    bool m_tableLost = false;
    // A statement of this box's table, prepared once per opening; finalized when the box is
    // closed or its table goes.
    class Statement
    {
    public:
        Statement() = default;
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        ~Statement() { reset(); }
        sqlite3_stmt *get() const { return m_stmt; }
        sqlite3_stmt **out() { return &m_stmt; }
        void reset();

    private:
        sqlite3_stmt *m_stmt = nullptr;
    };
    Statement m_upsert;
    Statement m_delete;
};

// The one SQLite database of named boxes in the application-support directory.
class BoxStore : public QObject
{
    Q_OBJECT
public:
    // How long opening waits for a database another program holds locked.
    static constexpr int kBusyWaitMs = 5000;

    // Opens (or creates) "<dir>/boxes.sqlite". A file SQLite reports as damaged (corrupt, not
    // a database) or that fails `PRAGMA quick_check` is renamed aside with a time-stamped
    // suffix and a new one created. A file that is locked past `busyWaitMs`, on a full or
    // read-only disk, or that cannot be read for another reason stays where it is and
    // BoxStoreUnavailableError is thrown.
    explicit BoxStore(const QString &dir, QObject *parent = nullptr);
    BoxStore(const QString &dir, int busyWaitMs, QObject *parent = nullptr);
    ~BoxStore() override;

    static bool isValidBoxName(const QString &name);
    QString databasePath() const { return m_path; }

    // The open box, opening (and creating) it first. Throws InvalidBoxNameError or
    // BoxOpenError. A codec is given only when the box is first opened.
    Box &box(const QString &name, std::shared_ptr<const BoxCodec> codec = nullptr);
    bool isOpen(const QString &name) const;
    // Opens a box; when it cannot be opened, deletes it from disk and opens it anew, empty
    // (a warning names it). A second failure is thrown.
    Box &openRecreating(const QString &name);
    // The same for boxes that belong together: when any fails, all are deleted and reopened.
    void openRecreating(const QStringList &names);
    // openRecreating(names) with the reading done on a worker thread through a connection of
    // its own, so that boxes that grow with history never hold up the GUI thread. The boxes
    // open here, all in one event-loop turn, when the read is done. Reaching one of them
    // earlier (box(), deleteBox(), closeBox(), renameBox()) waits for the read instead of
    // reading a second time; a box opened before this call is left as it is.
    void preloadRecreating(const QStringList &names);
    // Whether a background read of the box has not been taken in yet.
    bool isPreloading(const QString &name) const;
    // Whether the box's table exists on disk; opens nothing.
    bool boxExists(const QString &name) const;
    // Drops the box's table. A Box object handed out earlier stays valid but closed (empty,
    // writes refused) until `box(name)` opens the box again.
    void deleteBox(const QString &name);
    // Renames the box's table to `newName` (for moving unreadable data aside).
    void renameBox(const QString &name, const QString &newName);
    // Closes an open box without touching disk (same object rules as deleteBox).
    void closeBox(const QString &name);
    // Raw stored text of every entry of a table, without opening it as a box.
    std::map<QString, QString> readRaw(const QString &name) const;

    // Runs `fn` (synchronous; never spans a co_await) so that every box write inside it
    // commits together. An exception rolls back disk and memory of every box touched and is
    // rethrown. A nested call joins the outer transaction.
    template <typename F>
    auto transaction(F &&fn) -> decltype(fn())
    {
        beginTransaction();
        try {
            if constexpr (std::is_void_v<decltype(fn())>) {
                fn();
                commitTransaction();
            } else {
                auto result = fn();
                commitTransaction();
                return result;
            }
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }
    bool inTransaction() const { return m_depth > 0; }

private:
    friend class Box;
    struct Undo
    {
        Box *box;
        QString key;
        std::optional<Json> previous;
    };
    struct Write
    {
        QString key;
        std::optional<std::string> stored; // UTF-8; nullopt removes the key
        std::optional<Json> value;         // what memory holds once it is written
    };

    struct Preload;
    void openDatabase(bool allowRecovery);
    // Takes in the background read that covers `name`, if any (waiting for it to finish).
    void settlePreload(const QString &name);
    void installPreload(std::shared_ptr<Preload> preload);
    void moveFileAside(const QString &reason);
    QString tableFor(const QString &name) const;
    void checkName(const QString &name) const;
    // The values are moved into the box as they are written.
    void writeEntries(Box &box, std::vector<Write> &writes);
    sqlite3_stmt *prepared(Box::Statement &statement, const QString &sql);
    void load(Box &box);
    void clearBox(Box &box);
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    // Makes the table of a box whose making was rolled back.
    void restoreTable(Box &box);
    void exec(const QString &sql) const;
    // The same straight on the connection's handle, without a query object around it.
    void execOnHandle(const std::string &sql);
    // Emits the committed writes' signals: keysChanged per box, then changed per key.
    static void announce(std::vector<std::pair<Box *, QString>> written);

    QString m_path;
    QString m_connection;
    // The connection's own handle: box writes bind their UTF-8 bytes to SQLite directly.
    sqlite3 *m_db = nullptr;
    int m_busyWaitMs = kBusyWaitMs;
    std::map<QString, std::unique_ptr<Box>> m_boxes;
    int m_depth = 0;
    std::vector<Undo> m_undo;
    std::vector<size_t> m_undoMarks;
    std::vector<size_t> m_signalMarks;
    std::vector<std::pair<Box *, QString>> m_pendingSignals;
    // Boxes whose table was made inside the open transaction, with a mark per level.
    std::vector<Box *> m_madeInTransaction;
    std::vector<size_t> m_madeMarks;
    std::vector<std::shared_ptr<Preload>> m_preloads;
};

// Stores the JSON text as it is.
class PlainJsonCodec final : public BoxCodec
{
public:
    QString encode(const QString &, const Json &value) const override { return dumpJson(value); }
    std::string encodeUtf8(const QString &, const Json &value) const override;
    Json decode(const QString &key, const QString &stored) const override;
};

} // namespace orvel
