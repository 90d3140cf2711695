// Test programs that fail on purpose, run by ctest to check the runner itself: a program that
// crashes must fail within seconds, with the test it crashed in, instead of waiting for its time
// limit while a stack dumper hangs; the time limit counts each row on its own and stops a row
// that hangs.
#include "support/test_registry.h"

#include <QTest>
#include <chrono>
#include <csignal>
#include <thread>

class TstCrashProbe : public QObject
{
    Q_OBJECT
private slots:
    void crashes()
    {
        // The signal a stray pointer brings, raised outright: a real null write would be caught
        // as undefined behaviour first in the sanitizer build, so that run would not see a crash.
        std::raise(SIGSEGV);
    }
};

// Rows and functions that each take a second, under a limit of three (ctest sets it): together
// they run past it, and none is stopped.
class TstRowLimitRows : public QObject
{
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < 3; ++i)
            QTest::newRow(QByteArray::number(i).constData()) << i;
    }
    void rows() { QTest::qWait(1000); }
    void first() { QTest::qWait(1000); }
    void second() { QTest::qWait(1000); }
};

// A row whose thread never comes back to its event loop, as in a deadlock: stopped at the limit.
class TstRowLimitHang : public QObject
{
    Q_OBJECT
private slots:
    void hangs() { std::this_thread::sleep_for(std::chrono::seconds(60)); }
};

ORVEL_TEST(TstCrashProbe)
ORVEL_TEST(TstRowLimitRows)
ORVEL_TEST(TstRowLimitHang)
#include "tst_crash_probe.moc"
