#include "sign_out_cleanup.h"

#include "core/utils/logging.h"

#include <exception>

namespace orvel {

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
        qCWarning(lcSignOut).noquote() << "[SignOut] step " + e.name + " failed: " + error;
    }
    co_return failed;
}

} // namespace orvel
