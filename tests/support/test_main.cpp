// Runs every test class linked into the binary. ORVEL_TEST_CLASS=Name (comma list) runs only
// those; other arguments go to QtTest (e.g. a function name).
#include "test_registry.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace orvel::test {
std::vector<std::pair<const char *, TestRegistry::Factory>> &TestRegistry::classes()
{
    static std::vector<std::pair<const char *, Factory>> list;
    return list;
}
} // namespace orvel::test

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    // Each test program keeps its caches, data and settings apart: ctest runs programs side by
    // side, and a shared cache folder let one program's files vanish under another. Programs a
    // test starts inherit these, so they share the parent's folders.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orvel-test-XXXXXX"));
    if (!home.isValid())
        qFatal("no private folder for the test: %s", qPrintable(home.errorString()));
    for (const char *var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(var, home.filePath(QString::fromLatin1(var)).toUtf8());
    // A QApplication, as the program runs: QtTest's event helpers take qApp for one as soon as
    // the widgets are linked, which most test programs are.
    QApplication app(argc, argv);
    const QStringList only = QString::fromLocal8Bit(qgetenv("ORVEL_TEST_CLASS"))
                                 .split(u',', Qt::SkipEmptyParts);
    int failures = 0;
    int ran = 0;
    for (auto &[name, make] : orvel::test::TestRegistry::classes()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(name)))
            continue;
        std::unique_ptr<QObject> obj = make();
        failures += QTest::qExec(obj.get(), argc, argv) != 0 ? 1 : 0;
        ++ran;
    }
    if (ran == 0) {
        qCritical("no test class matched");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
