#include "sign_out_cleanup.h"

#include "core/storage/disk_full.h"
#include "core/utils/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace orvel {

SignOutCleanup::SignOutCleanup(QString markPath) : m_markPath(std::move(markPath)) {}

QString SignOutCleanup::markPathIn(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral(".sign_out_unfinished"));
}

bool SignOutCleanup::isMarkedUnfinished(const QString &markPath)
{
    return !markPath.isEmpty() && QFileInfo::exists(markPath);
}

bool SignOutCleanup::isUnfinished() const
{
    return m_failed || isMarkedUnfinished(m_markPath);
}

void SignOutCleanup::add(const QString &name, Step step)
{
    m_steps.push_back(Entry{name, std::move(step)});
}

void SignOutCleanup::addSync(const QString &name, std::function<void()> step)
{
    add(name, [step = std::move(step)]() -> QCoro::Task<> {
        step();
        co_return;
    });
}

void SignOutCleanup::addLast(const QString &name, std::function<void()> step)
{
    m_last.push_back(Entry{name, [step = std::move(step)]() -> QCoro::Task<> {
                               step();
                               co_return;
                           }});
}

QString SignOutCleanup::makeMark() const
{
    if (m_markPath.isEmpty())
        return {};
    QFile mark(m_markPath);
    if (mark.open(QIODevice::WriteOnly | QIODevice::Append))
        return {};
    return mark.errorString().isEmpty() ? QStringLiteral("unknown error") : mark.errorString();
}

QStringList SignOutCleanup::stepNames() const
{
    QStringList names;
    for (const Entry &e : m_steps)
        names << e.name;
    for (const Entry &e : m_last)
        names << e.name;
    return names;
}

QCoro::Task<QStringList> SignOutCleanup::run()
{
    // A copy: a step that adds another (or a registry torn down meanwhile) must not shift
    // the list being walked.
    std::vector<Entry> steps = m_steps;
    const size_t firstLast = steps.size();
    steps.insert(steps.end(), m_last.begin(), m_last.end());
    const AliveGuard alive = m_alive.guard();
    QStringList failed;
    QStringList errors;
    // Set before anything is cleared: a run cut short (a crash, a full disk) is finished at
    // the next start. Without it only the user id would tell the next start, and a key
    // destroyed on the way takes that too: a mark that cannot be made fails the run.
    if (const QString error = makeMark(); !error.isEmpty()) {
        failed << kMarkStep;
        errors << error;
        qCWarning(lcSignOut).noquote() << "[SignOut] cannot mark the clean-up as begun: " + error;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const Entry &e = steps[i];
        if (i >= firstLast && !failed.isEmpty()) {
            failed << e.name;
            qCWarning(lcSignOut).noquote()
                << "[SignOut] step " + e.name + " left out: a step before it failed";
            continue;
        }
        if (!alive) {
            qCWarning(lcSignOut).noquote() << "[SignOut] stopped: the services are gone";
            break;
        }
        // The error text names what failed; values of the store never reach it.
        QString error;
        try {
            co_await e.step();
            continue;
        } catch (const std::exception &ex) {
            error = QString::fromUtf8(ex.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        failed << e.name;
        errors << error;
        qCWarning(lcSignOut).noquote() << "[SignOut] step " + e.name + " failed: " + error;
    }
    if (!alive)
        co_return failed;
    // Once the steps freed room (the key file went), the mark may be made after all.
    if (!failed.isEmpty() && failed.first() == kMarkStep && makeMark().isEmpty())
        qCWarning(lcSignOut).noquote() << "[SignOut] the clean-up is marked unfinished after all";
    m_failed = !failed.isEmpty();
    m_failedOnFullDisk = m_failed && isDiskFull(m_markPath, errors.join(u'\n'));
    if (!m_failed && !m_markPath.isEmpty() && QFileInfo::exists(m_markPath) &&
        !QFile::remove(m_markPath))
        qCWarning(lcSignOut).noquote() << "[SignOut] cannot remove the clean-up mark";
    co_return failed;
}

} // namespace orvel
