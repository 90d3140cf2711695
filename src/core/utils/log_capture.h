#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace orvel {

// Collects every log message while it lives (tests read what was logged, e.g. to prove no
// secret reached a log line). Messages still go to the previous handler. Not nestable
// across threads; the client logs from one thread.
class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QList<Entry> &entries() const { return m_entries; }
    QStringList messages() const;
    // Whether any message contains `needle`.
    bool contains(const QString &needle) const;
    // Messages that start with `prefix`.
    QStringList startingWith(const QString &prefix) const;
    void clear() { m_entries.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg);

    QList<Entry> m_entries;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};

} // namespace orvel
