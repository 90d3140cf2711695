#include "log_capture.h"

#include <QLoggingCategory>

namespace orvel {

namespace {
LogCapture *g_current = nullptr;
}

LogCapture::LogCapture()
{
    m_outer = g_current;
    g_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    // Debug lines are part of what tests look at.
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*.debug=true"));
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    LogCapture *outermost = nullptr;
    for (LogCapture *c = g_current; c; c = c->m_outer) {
        c->m_entries.append({type, QString::fromUtf8(ctx.category ? ctx.category : ""), msg});
        outermost = c;
    }
    // Nested captures saw this handler as their predecessor; only the outermost one holds
    // the handler that was there before any capture.
    if (outermost && outermost->m_previous && outermost->m_previous != &LogCapture::handler)
        outermost->m_previous(type, ctx, msg);
}

QStringList LogCapture::messages() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.message;
    return out;
}

bool LogCapture::contains(const QString &needle) const
{
    for (const Entry &e : m_entries)
        if (e.message.contains(needle))
            return true;
    return false;
}

QStringList LogCapture::startingWith(const QString &prefix) const
{
    QStringList out;
    for (const Entry &e : m_entries)
        if (e.message.startsWith(prefix))
            out << e.message;
    return out;
}

} // namespace orvel
