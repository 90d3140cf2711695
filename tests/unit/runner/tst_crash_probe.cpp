// A test program that crashes on purpose: ctest must see it fail within seconds, with the test it
// crashed in, instead of waiting for its time limit while a stack dumper hangs.
#include "support/test_registry.h"

#include <QTest>
#include <csignal>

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

ORVEL_TEST(TstCrashProbe)
#include "tst_crash_probe.moc"
