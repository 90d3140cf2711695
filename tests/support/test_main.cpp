// Runs every test class linked into the binary. ORVEL_TEST_CLASS=Name (comma list) runs only
// those; other arguments go to QtTest (e.g. a function name).
#include "test_registry.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace orvel::test {
std::vector<std::pair<const char *, TestRegistry::Factory>> &TestRegistry::classes()
{
    static std::vector<std::pair<const char *, Factory>> list;
    return list;
}
} // namespace orvel::test

namespace {

const char *g_runningClass = "";
pthread_t g_mainThread;
std::atomic<bool> g_mainStackShown{false};

void writeRaw(const char *text)
{
    if (::write(STDERR_FILENO, text, std::strlen(text)) < 0)
        return;
}

// A crash ends the program at once with the test it happened in and a raw stack: QtTest's own
// handler asks a debugger for the stack, which can hang and keep writing until ctest's limit.
void reportCrash(int sig)
{
    writeRaw("\n[test] ");
    writeRaw(g_runningClass);
    writeRaw("::");
    const char *function = QTest::currentTestFunction();
    writeRaw(function ? function : "?");
    writeRaw(" crashed with signal ");
    writeRaw(strsignal(sig));
    writeRaw("\n");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // QtTest's time limit aborts from its watchdog thread: the stack that matters is the main
    // thread's, where the test is stuck.
    if (!pthread_equal(pthread_self(), g_mainThread) && pthread_kill(g_mainThread, SIGUSR2) == 0) {
        for (int i = 0; i < 200 && !g_mainStackShown.load(); ++i)
            ::usleep(10'000);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void reportMainStack(int)
{
    writeRaw("[test] the main thread at that moment:\n");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    g_mainStackShown.store(true);
}

void installCrashReport()
{
    void *warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now, not inside the signal handler
    g_mainThread = pthread_self();
    std::signal(SIGUSR2, reportMainStack);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, reportCrash);
}

} // namespace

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
    // The program's own controls style, unless a test names another: a class that made the
    // first Qt Quick control would otherwise fix Qt's default style for every later class.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // A QApplication, as the program runs: QtTest's event helpers take qApp for one as soon as
    // the widgets are linked, which most test programs are.
    QApplication app(argc, argv);
    installCrashReport();
    // QtTest's crash handler is replaced by ours; other arguments go on to QtTest.
    std::vector<char *> args(argv, argv + argc);
    char noCrashHandler[] = "-nocrashhandler";
    args.insert(args.begin() + 1, noCrashHandler);
    const int testArgc = int(args.size());
    const QStringList only = QString::fromLocal8Bit(qgetenv("ORVEL_TEST_CLASS"))
                                 .split(u',', Qt::SkipEmptyParts);
    int failures = 0;
    int ran = 0;
    for (auto &[name, make] : orvel::test::TestRegistry::classes()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(name)))
            continue;
        g_runningClass = name;
        std::unique_ptr<QObject> obj = make();
        failures += QTest::qExec(obj.get(), testArgc, args.data()) != 0 ? 1 : 0;
        ++ran;
    }
    if (ran == 0) {
        qCritical("no test class matched");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
