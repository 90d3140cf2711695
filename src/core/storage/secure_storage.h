#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <set>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvel {

class BoxCodec;
class BoxStore;
class Clock;
class CredentialStore;
class DataProtector;

// The store is not open (initialize() has not completed or failed), or it cannot be opened.
class SecureStorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The client's encrypted key-value store of texts (tokens, PIN hash, switches, marks).
// initialize() runs once at start-up; afterwards the store is in memory, so reads and writes
// are synchronous. Every operation before initialize() completed throws SecureStorageError;
// a write that does not reach the disk throws.
class SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    // The store of this platform (SecureStorageDesktop) over the shared box database.
    static std::unique_ptr<SecureStorage> create(BoxStore &store, const QString &dataDir,
                                                 CredentialStore &credentials,
                                                 DataProtector &protector, Clock &clock);

    virtual QCoro::Task<> initialize() = 0;
    virtual bool isOpen() const = 0;

    virtual std::optional<QString> read(const QString &key) const = 0;
    virtual void write(const QString &key, const QString &value) = 0;
    // Removing an absent key does nothing.
    virtual void remove(const QString &key) = 0;
    // Writes (a value) and removals (nullopt) that land together or not at all.
    using Change = std::pair<QString, std::optional<QString>>;
    virtual void apply(const std::vector<Change> &changes) = 0;
    // Empties the store, the integrity mark included (written again at the next opening).
    virtual void deleteAll() = 0;
    // Seals values of other boxes under the store's own key (null before initialize() or
    // where the store has no key of its own).
    virtual std::shared_ptr<const BoxCodec> sealingCodec() const { return nullptr; }

    // The way to put what the store holds out of reach when the disk refuses even a removal:
    // the key that seals it is destroyed wherever it is kept, so no later start can read any
    // entry again. Unlinking the key file needs no free space; the keyring keeps its entries
    // in a store of its own, which on the same full disk most likely cannot delete one either.
    // The running store goes on reading what it holds; its next write starts a store under a
    // new key (without what is withheld). The entries under `keep` (the device's, not the
    // account's) are written beside the store where the disk allows and taken into the next
    // one; where it does not, they are lost.
    // Throws SecureStorageError when a place that keeps the key did not let it go, and when the
    // keyring's removal outlived its time limit and a second look still finds the key: the
    // next start then decides by whether a key still opens the store.
    virtual QCoro::Task<> destroyKey(QStringList keep)
    {
        Q_UNUSED(keep);
        throw SecureStorageError("this store has no key of its own to destroy");
        co_return;
    }
    // The key was destroyed and the device's own entries could not be kept for the next store
    // (the disk had no room for them): they are lost, and the user is told so. Holds across
    // starts until a store under a new key is in use.
    virtual bool deviceEntriesLost() const { return false; }

    // Raised each time the signed-in session ends (its tokens are cleared). Work begun for
    // one session (a token renewal) compares it before writing, so a late answer cannot bring
    // back a session that was signed out meanwhile.
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    void endSession() { ++m_sessionGeneration; }

    // Keys this run treats as absent although the disk still holds them: a removal that did
    // not reach the disk (a full disk) must still take signed-out tokens out of use. A later
    // write or removal of the key that lands ends it (SecureStorageService does both).
    void withhold(const QString &key) { m_withheld.insert(key); }
    void release(const QString &key) { m_withheld.erase(key); }
    bool isWithheld(const QString &key) const { return m_withheld.count(key) > 0; }

private:
    quint64 m_sessionGeneration = 0;
    std::set<QString> m_withheld;
};

} // namespace orvel
