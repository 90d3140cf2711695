// Runs every test class linked into the binary. ORVEL_TEST_CLASS=Name (comma list) runs only
// those; other arguments go to QtTest (e.g. a function name).
#include "test_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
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
    // From another thread (a worker's crash): the stack that matters is also the main thread's,
    // where the test stands.
    if (!pthread_equal(pthread_self(), g_mainThread) && pthread_kill(g_mainThread, SIGUSR2) == 0) {
        for (int i = 0; i < 200 && !g_mainStackShown.load(); ++i)
            ::usleep(10'000);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void reportMainStack(int)
{
    // Read on the main thread itself, where QtTest keeps them.
    const char *function = QTest::currentTestFunction();
    const char *tag = QTest::currentDataTag();
    writeRaw("[test] the main thread at that moment, in ");
    writeRaw(g_runningClass);
    writeRaw("::");
    writeRaw(function ? function : "?");
    writeRaw("(");
    writeRaw(tag ? tag : "");
    writeRaw("):\n");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    g_mainStackShown.store(true);
}

// Each test row's time limit (QTEST_FUNCTION_TIMEOUT, else QtTest's 5 minutes), kept by the
// runner. QtTest 6.4's own watchdog counts from the last row end it happened to see: its thread
// must run between the end of one row and the start of the next, which on a busy machine it
// mostly does not, so there it counted a class's rows together and stopped whichever row
// crossed the limit. Here the main thread notes which row it is in whenever its event loop
// runs (every whole-client wait runs it), and a thread stops the program once one row has run
// past the limit, with the main thread's stack. A row whose thread never returns to the event
// loop (a deadlock) keeps its start, so it is stopped too.
class RowWatch
{
public:
    explicit RowWatch(std::chrono::milliseconds limit) : m_limit(limit)
    {
        m_notice.setInterval(100);
        QObject::connect(&m_notice, &QTimer::timeout, [this] { notice(); });
        m_notice.start();
        m_thread = std::thread([this] { watch(); });
    }
    ~RowWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Called on the main thread: the row running now.
    void notice()
    {
        const char *function = QTest::currentTestFunction();
        const char *tag = QTest::currentDataTag();
        std::string row = std::string(g_runningClass) + "::" + (function ? function : "?") + '(' +
                          (tag ? tag : "") + ')';
        std::lock_guard lock(m_mutex);
        if (row != m_row || tag != m_tag) {
            m_row = std::move(row);
            m_tag = tag;
            m_since = std::chrono::steady_clock::now();
        }
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_done; })) {
            if (m_row.empty() || std::chrono::steady_clock::now() - m_since < m_limit)
                continue;
            const std::string message = "\n[test] a test row ran longer than its limit of " +
                                        std::to_string(m_limit.count() / 1000) + " s: stopped\n";
            writeRaw(message.c_str());
            if (pthread_kill(g_mainThread, SIGUSR2) == 0) {
                for (int i = 0; i < 200 && !g_mainStackShown.load(); ++i)
                    ::usleep(10'000);
            }
            std::signal(SIGABRT, SIG_DFL);
            std::abort();
        }
    }

    const std::chrono::milliseconds m_limit;
    QTimer m_notice;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::string m_row;
    const char *m_tag = nullptr;
    std::chrono::steady_clock::time_point m_since;
};

// A debugger holding the program must not have it stopped.
bool underDebugger()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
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
    // The runner keeps the time limit of each row (RowWatch); QtTest's own is set beyond reach.
    bool limitSet = false;
    const int limitMs = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &limitSet);
    qputenv("QTEST_FUNCTION_TIMEOUT", "2000000000");
    std::optional<RowWatch> rowWatch;
    if (!underDebugger())
        rowWatch.emplace(std::chrono::milliseconds(limitSet && limitMs > 0 ? limitMs : 300'000));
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
        if (rowWatch)
            rowWatch->notice();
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
