// A test program that crashes on purpose: ctest must see it fail within seconds, with the test it
// crashed in, instead of waiting for its time limit while a stack dumper hangs.
#include "support/test_registry.h"

#include <QTest>

class TstCrashProbe : public QObject
{
    Q_OBJECT
private slots:
    void crashes()
    {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
};

ORVEL_TEST(TstCrashProbe)
#include "tst_crash_probe.moc"
