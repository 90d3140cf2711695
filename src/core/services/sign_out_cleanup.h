#pragma once

#include "core/utils/alive_token.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace orvel {

// Everything of an account that must not outlive its sign-out, as an ordered list of named
// steps. Each feature that keeps account data adds its own step when it is wired up. Steps
// are best effort: a failing one is logged by name and the rest still run, so one broken
// store never leaves the others full.
//
// A run that leaves something behind stays unfinished: a mark file in the data directory
// (an empty file, which a full disk most often still takes) says so until a later run
// completes, so the next start finishes it before anything reads the stores. A mark that
// cannot be made fails the run as a step of its own (kMarkStep), whatever the other steps do.
class SignOutCleanup
{
public:
    using Step = std::function<QCoro::Task<>()>;
    // The name the mark goes by among the failed steps.
    static inline const QString kMarkStep = QStringLiteral("unfinished mark");

    // Without a mark path nothing is remembered across starts.
    explicit SignOutCleanup(QString markPath = {});
    // The mark's place in a data directory.
    static QString markPathIn(const QString &dataDir);
    static bool isMarkedUnfinished(const QString &markPath);
    // In the data directory (empty without a mark).
    const QString &markPath() const { return m_markPath; }

    // Appended; steps run in the order they were added. A name is for the log only.
    void add(const QString &name, Step step);
    // The same for a step that finishes at once.
    void addSync(const QString &name, std::function<void()> step);
    // A step that runs after all the others, and only when none of them failed: dropping the
    // mark of whose data the device holds. Kept, the mark lets the next sign-in of another
    // account clear what is left.
    void addLast(const QString &name, std::function<void()> step);

    QStringList stepNames() const;

    // Runs every step in order, each awaited, then the last steps when none failed. Never
    // throws; gives the names of the steps that failed, a last step left out counting as
    // failed. Destroyed meanwhile (the registry reset), it runs no further step: what they
    // clear is gone with it.
    QCoro::Task<QStringList> run();

    // The last run (of this start, or of an earlier one per the mark) left something behind.
    bool isUnfinished() const;
    // The last run of this start failed while the data directory's disk was full.
    bool failedOnFullDisk() const { return m_failedOnFullDisk; }

private:
    // Makes the mark; the reason it could not be made, else empty.
    QString makeMark() const;

    struct Entry
    {
        QString name;
        Step step;
    };
    std::vector<Entry> m_steps;
    std::vector<Entry> m_last;
    QString m_markPath;
    bool m_failed = false;
    bool m_failedOnFullDisk = false;
    AliveToken m_alive;
};

} // namespace orvel
