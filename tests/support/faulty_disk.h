#pragma once

#include <QByteArray>

#include <csignal>
#include <map>
#include <sqlite3.h>
#include <sys/resource.h>

namespace orvel::test {

// The system's file layer with faults on request: it stands in for a disk that is full,
// fails, or a directory that cannot take new files. Installed as SQLite's default while alive.
class FaultyDisk
{
public:
    int shmMapResult = SQLITE_OK;    // the shared-memory file cannot grow (a full disk)
    int readResult = SQLITE_OK;      // reading fails (a failing disk)
    int writeResult = SQLITE_OK;     // writing fails (a disk that fills up while in use)
    bool refuseSideFiles = false;    // "-wal" and "-shm" cannot be created (read-only folder)

    FaultyDisk()
    {
        s_current = this;
        m_base = sqlite3_vfs_find(nullptr);
        m_vfs = *m_base;
        m_vfs.zName = "orvel_faulty";
        m_vfs.xOpen = &FaultyDisk::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FaultyDisk()
    {
        sqlite3_vfs_register(m_base, 1);
        sqlite3_vfs_unregister(&m_vfs);
        s_current = nullptr;
    }

private:
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *out)
    {
        FaultyDisk &d = *s_current;
        const QByteArray path(name ? name : "");
        if (d.refuseSideFiles && (path.endsWith("-wal") || path.endsWith("-shm"))) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        const int rc = d.m_base->xOpen(d.m_base, name, file, flags, out);
        if (rc == SQLITE_OK && file->pMethods)
            file->pMethods = patched(file->pMethods);
        return rc;
    }
    // The file's own methods with reads and shared-memory mapping able to fail.
    static const sqlite3_io_methods *patched(const sqlite3_io_methods *original)
    {
        static std::map<const sqlite3_io_methods *, sqlite3_io_methods> tables;
        auto [it, added] = tables.try_emplace(original, *original);
        if (added) {
            s_originals[&it->second] = original;
            it->second.xRead = [](sqlite3_file *f, void *buf, int n, sqlite3_int64 at) {
                if (s_current && s_current->readResult != SQLITE_OK)
                    return s_current->readResult;
                return s_originals[f->pMethods]->xRead(f, buf, n, at);
            };
            it->second.xWrite = [](sqlite3_file *f, const void *buf, int n, sqlite3_int64 at) {
                if (s_current && s_current->writeResult != SQLITE_OK)
                    return s_current->writeResult;
                return s_originals[f->pMethods]->xWrite(f, buf, n, at);
            };
            it->second.xShmMap = [](sqlite3_file *f, int page, int size, int extend,
                                    void volatile **out) {
                if (s_current && s_current->shmMapResult != SQLITE_OK)
                    return s_current->shmMapResult;
                return s_originals[f->pMethods]->xShmMap(f, page, size, extend, out);
            };
        }
        return &it->second;
    }

    static inline FaultyDisk *s_current = nullptr;
    static inline std::map<const sqlite3_io_methods *, const sqlite3_io_methods *> s_originals;
    sqlite3_vfs *m_base = nullptr;
    sqlite3_vfs m_vfs{};
};

// A disk that takes no file beyond `bytes` while alive: the system refuses the write that would
// pass it (EFBIG), as a disk that fills up does. Small writes are buffered and reported done;
// the refusal comes when the buffer is flushed, so it tests what checks only the writes.
// Applies to the whole process: keep the span short.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal would end the process; the write's error is what is tested.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace orvel::test
