#include "support/test_registry.h"

#include <QTest>
#include <qcoro/qcorogenerator.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <set>

// The statement shapes around co_await and co_yield that GCC 12 compiles wrong: a temporary of
// the statement is destroyed twice once the coroutine has been suspended in it, or the
// coroutine never resumes. The build refuses GCC for this; a compiler meant to build the
// project must pass these (docs/DEVELOPMENT.md, "Compiler").

namespace {

constexpr quint32 kAlive = 0xA11FE;
constexpr quint32 kDead = 0xDEAD;

// Counts its lives and every destruction of an object no constructor made or one already
// destroyed: the miscompiled statements destroy a temporary and then a bitwise copy of it,
// whose own bytes still look alive, so only the addresses constructors handed out tell them
// apart. The text makes the double free visible to the sanitizers too.
class Counted
{
public:
    explicit Counted(int value) : m_value(value), m_text(QString::number(value).repeated(8))
    {
        made();
    }
    Counted(const Counted &o) : m_value(o.m_value), m_text(o.m_text) { made(); }
    Counted(Counted &&o) noexcept : m_value(o.m_value), m_text(std::move(o.m_text)) { made(); }
    Counted &operator=(const Counted &) = default;
    ~Counted()
    {
        if (s_made.erase(this) == 0)
            ++s_destroyedUnmade;
        m_magic = kDead;
        --s_live;
    }
    int value() const { return m_magic == kAlive ? m_value : -1; }

    static inline int s_live = 0;
    static inline int s_destroyedUnmade = 0;
    static inline std::set<const Counted *> s_made;

private:
    void made()
    {
        s_made.insert(this);
        ++s_live;
    }

    quint32 m_magic = kAlive;
    int m_value;
    QString m_text;
};

struct Pair
{
    Counted counted;
    int extra;
};

// Suspends until the test resumes it, so the awaiting statement's temporaries live across a
// real suspension.
std::coroutine_handle<> g_parked;
struct Park
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { g_parked = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<int> take(Counted c)
{
    co_await Park{};
    co_return c.value();
}

QCoro::Task<int> takePair(Pair p)
{
    co_await Park{};
    co_return p.counted.value() + p.extra;
}

QCoro::Task<int> takeDefault(Pair p = {Counted(40), 2})
{
    co_await Park{};
    co_return p.counted.value() + p.extra;
}

QCoro::Task<int> callLater(std::function<int()> f)
{
    co_await Park{};
    co_return f();
}

QCoro::Task<bool> parkedTrue()
{
    co_await Park{};
    co_return true;
}

QCoro::Task<int> conditional(bool first)
{
    const Counted other(2);
    co_return co_await take(first ? Counted(1) : other);
}

QCoro::Task<int> braced() { co_return co_await takePair(Pair{Counted(10), 5}); }

QCoro::Task<int> parenthesised() { co_return co_await takePair(Pair(Counted(20), 3)); }

QCoro::Task<int> defaulted() { co_return co_await takeDefault(); }

QCoro::Task<int> capturing()
{
    const Counted c(30);
    co_return co_await callLater([c] { return c.value(); });
}

QCoro::Task<int> awaitInCondition()
{
    if (co_await parkedTrue())
        co_return 1;
    co_return 0;
}

QCoro::Generator<int> yieldingTemporaries(bool first)
{
    const Counted other(60);
    co_yield (first ? Counted(50) : other).value();
    co_yield Pair{Counted(70), 1}.counted.value();
}

} // namespace

class TstCoroutineShapes : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        Counted::s_live = 0;
        Counted::s_destroyedUnmade = 0;
        Counted::s_made.clear();
        g_parked = nullptr;
    }

    void awaitStatements_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("expected");
        QTest::newRow("?: with a class result, first") << 0 << 1;
        QTest::newRow("?: with a class result, second") << 1 << 2;
        QTest::newRow("braced aggregate") << 2 << 15;
        QTest::newRow("parenthesised aggregate") << 3 << 23;
        QTest::newRow("aggregate default argument") << 4 << 42;
        QTest::newRow("capturing lambda") << 5 << 30;
        QTest::newRow("co_await in a condition") << 6 << 1;
    }

    // Each shape suspends inside its statement, resumes, returns the value it was given, and
    // destroys every temporary exactly once.
    void awaitStatements()
    {
        QFETCH(int, shape);
        QFETCH(int, expected);
        {
            QCoro::Task<int> task = [&] {
                switch (shape) {
                case 0: return conditional(true);
                case 1: return conditional(false);
                case 2: return braced();
                case 3: return parenthesised();
                case 4: return defaulted();
                case 5: return capturing();
                default: return awaitInCondition();
                }
            }();
            QVERIFY(g_parked);
            QVERIFY(!task.isReady());
            std::exchange(g_parked, nullptr).resume();
            QVERIFY(task.isReady());
            int result = -1;
            task.then([&](int value) { result = value; });
            QCOMPARE(result, expected);
        }
        QCOMPARE(Counted::s_destroyedUnmade, 0);
        QCOMPARE(Counted::s_live, 0);
    }

    // co_yield suspends with its temporaries alive as well.
    void yieldStatements()
    {
        for (const bool first : {true, false}) {
            {
                QList<int> got;
                auto generator = yieldingTemporaries(first);
                for (int v : generator)
                    got << v;
                QCOMPARE(got, (QList<int>{first ? 50 : 60, 70}));
            }
            QCOMPARE(Counted::s_destroyedUnmade, 0);
            QCOMPARE(Counted::s_live, 0);
        }
    }
};

ORVEL_TEST(TstCoroutineShapes)
#include "tst_coroutine_shapes.moc"
