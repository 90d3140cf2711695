#pragma once

#include "core/storage/box_store.h"
#include "core/storage/json_text_record.h"

#include <QObject>
#include <QSet>
#include <map>
#include <optional>

namespace orvel {

// The records of a box that keeps them as JSON text (`toJsonTextValue`), decoded once and
// kept in step with the box's committed writes: a reader that wants all of them decodes only
// the entries written since it last looked, not the whole box. A record written through
// `noteWritten()` is taken as it was written when the stored text is still that text.
//
// Inside a transaction the box may hold writes that are not committed (nor announced) yet,
// and a box closed, deleted or reopened changes without announcing each key: reads then go
// to the box itself (the first) or start over (the second, noticed by the box's generation).
template <typename T> class DecodedBox
{
public:
    using Records = std::map<QString, std::optional<T>>; // none: an unreadable value

    DecodedBox(BoxStore &store, Box &box) : m_store(store), m_box(&box)
    {
        m_connection = QObject::connect(&box, &Box::keysChanged, [this](const QStringList &keys) {
            if (m_whole)
                return;
            m_dirty.reserve(m_dirty.size() + keys.size());
            for (const QString &key : keys)
                m_dirty.insert(key);
        });
    }
    ~DecodedBox() { QObject::disconnect(m_connection); }
    DecodedBox(const DecodedBox &) = delete;
    DecodedBox &operator=(const DecodedBox &) = delete;

    const Box &box() const { return *m_box; }

    // Calls `fn(const T &)` for every readable record, in key order.
    template <typename F> void forEach(F &&fn)
    {
        if (m_store.inTransaction()) {
            for (const auto &[key, value] : m_box->entries())
                if (const auto record = fromJsonTextValue<T>(value))
                    fn(*record);
            return;
        }
        for (const auto &[key, record] : records())
            if (record)
                fn(*record);
    }

    // The record under `key`, none when absent or unreadable.
    std::optional<T> find(const QString &key)
    {
        if (m_store.inTransaction() || m_whole || m_generation != m_box->generation()) {
            const Json *stored = m_box->find(key);
            return stored ? fromJsonTextValue<T>(*stored) : std::nullopt;
        }
        const Records &all = records();
        const auto it = all.find(key);
        return it == all.end() ? std::nullopt : it->second;
    }

    // Changes whenever the records may have changed (they are brought up to date first): a
    // reader can keep what it made of them until then. None inside a transaction, whose
    // writes may still be undone.
    std::optional<quint64> revision()
    {
        if (m_store.inTransaction())
            return std::nullopt;
        records();
        return m_revision;
    }

    // `record` was just written under `key` as `stored`: when the box still holds that text
    // once the write is announced, the record is taken without decoding it again.
    void noteWritten(const QString &key, const Json &stored, T record)
    {
        if (m_whole)
            return;
        if (m_written.size() >= kMaxWritten) // nobody has read for a long while
            m_written.clear();
        m_written.insert_or_assign(key, Written{stored, std::move(record)});
    }

    // `fn(const T *)` with the record under `key` (nullptr when absent or unreadable), not
    // copied when the decoded records are at hand; the pointer is valid only during the call.
    template <typename F> decltype(auto) visit(const QString &key, F &&fn)
    {
        if (m_store.inTransaction() || m_whole || m_generation != m_box->generation()) {
            const std::optional<T> record = find(key);
            return fn(record ? &*record : nullptr);
        }
        const Records &all = records();
        const auto it = all.find(key);
        return fn(it == all.end() || !it->second ? nullptr : &*it->second);
    }

private:
    static constexpr size_t kMaxWritten = 4096;

    struct Written
    {
        Json stored;
        T record;
    };

    const Records &records()
    {
        if (m_generation != m_box->generation())
            m_whole = true; // opened, closed or deleted: no key was announced
        if (!m_whole && !m_dirty.isEmpty()) {
            ++m_revision;
            // A few keys are looked up; many (a refresh) are met walking both maps in key
            // order, which spares a search per key.
            if (size_t(m_dirty.size()) * 4 < m_box->entries().size())
                takeDirtyKeys();
            else
                takeDirtyInOrder();
        }
        if (m_whole) {
            ++m_revision;
            m_records.clear();
            for (const auto &[key, value] : m_box->entries())
                m_records.emplace_hint(m_records.end(), key, fromJsonTextValue<T>(value));
            m_whole = false;
            m_generation = m_box->generation();
        }
        m_dirty.clear();
        m_written.clear();
        return m_records;
    }

    // The record for the text `stored` under `key`: the noted one when it was written as that
    // text (moved out: m_written is dropped once the dirty keys are taken), else decoded.
    std::optional<T> recordFor(typename std::map<QString, Written>::iterator written,
                               const Json &stored)
    {
        if (written != m_written.end() && written->second.stored == stored)
            return std::move(written->second.record);
        return fromJsonTextValue<T>(stored);
    }

    void takeDirtyKeys()
    {
        for (const QString &key : std::as_const(m_dirty)) {
            const Json *stored = m_box->find(key);
            if (!stored)
                m_records.erase(key);
            else
                m_records.insert_or_assign(key, recordFor(m_written.find(key), *stored));
        }
    }

    void takeDirtyInOrder()
    {
        auto record = m_records.begin();
        auto written = m_written.begin();
        for (const auto &[key, stored] : m_box->entries()) {
            while (record != m_records.end() && record->first < key)
                record = m_records.erase(record); // gone from the box
            const bool known = record != m_records.end() && record->first == key;
            if (known && !m_dirty.contains(key)) {
                ++record;
                continue;
            }
            while (written != m_written.end() && written->first < key)
                ++written;
            const auto noted = written != m_written.end() && written->first == key
                                   ? written
                                   : m_written.end();
            if (known) {
                record->second = recordFor(noted, stored);
                ++record;
            } else {
                m_records.emplace_hint(record, key, recordFor(noted, stored));
            }
        }
        m_records.erase(record, m_records.end());
    }

    BoxStore &m_store;
    Box *m_box;
    QMetaObject::Connection m_connection;
    Records m_records;
    QSet<QString> m_dirty;
    std::map<QString, Written> m_written;
    quint64 m_generation = 0; // the box's generation when m_records was read whole
    quint64 m_revision = 0;   // counts the changes of m_records
    bool m_whole = true;      // nothing read yet
};

} // namespace orvel
