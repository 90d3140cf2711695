/*
 * Measures, on a generated list of conversations, what a filter pass costs and what one changed
 * conversation costs a live view model. The filter benchmarks build their list before the timed
 * loop and pass it to filterConversations on every iteration. The update benchmark goes through a
 * small state port instead: each iteration edits one entry and publishes the whole list.
 */
#include "features/messenger/presentation/conversations/conversation_filter.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "l10n/localization.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

class BenchPort final : public MessengerStatePort
{
public:
    MessengerState current;
    const MessengerState &state() const override { return current; }
    void add(MessengerEvent) override {}
    // The new list is in place before the signal goes out, so a slot that reads state() during the
    // emit sees it.
    void set(QList<ConversationEntity> list)
    {
        current.conversations = std::move(list);
        emit stateChanged();
    }
};

// `count` conversations of every listable type, a few pinned, archived, unread or hidden.
QList<ConversationEntity> conversations(int count)
{
    const QDateTime base(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    const char *types[] = {"DIRECT", "DIRECT", "GROUP", "CHANNEL", "DIRECT", "SAVED"};
    QList<ConversationEntity> list;
    for (int i = 0; i < count; ++i) {
        ConversationEntity c{.id = QStringLiteral("c%1").arg(i), .participantIds = {}};
        c.type = QString::fromLatin1(types[i % 6]);
        c.name = QStringLiteral("Group %1").arg(i);
        c.otherUserName = QStringLiteral("Person %1").arg(i);
        c.lastMessageContent = QStringLiteral("Message number %1").arg(i);
        c.lastMessageSenderId = QStringLiteral("u%1").arg(i % 7);
        c.lastMessageSenderName = QStringLiteral("Sender %1").arg(i % 7);
        // One minute older per index, so the list starts out newest first: index 10 gets 08:50.
        c.lastMessageAt = IsoDateTime::fromQDateTime(base.addSecs(-60 * i));
        // Some multiples of 4 still get zero: index 4 has 4 unread, 12 has 3, 36 has none.
        c.unreadCount = i % 4 == 0 ? i % 9 : 0;
        if (i % 97 == 0)
            c.chatPinnedAt = IsoDateTime::fromQDateTime(base.addSecs(i));
        // Below 5,000 only index 0 is both pinned and archived, since 53 and 97 next coincide at
        // 5,141.
        if (i % 53 == 0)
            c.archivedAt = IsoDateTime::fromQDateTime(base);
        list << c;
    }
    return list;
}

void BM_FilterAll(benchmark::State &state)
{
    const QList<ConversationEntity> list = conversations(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(filterConversations(list, {FilterTab::All, {}}));
}

void BM_FilterQuery(benchmark::State &state)
{
    const QList<ConversationEntity> list = conversations(int(state.range(0)));
    // Among the generated names, "son 12" occurs in "Person 12", "Person 120" to "Person 129" and
    // so on.
    for (auto _ : state)
        benchmark::DoNotOptimize(filterConversations(list, {FilterTab::All, QStringLiteral("son 12")}));
}

void BM_FilterUnread(benchmark::State &state)
{
    const QList<ConversationEntity> list = conversations(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(filterConversations(list, {FilterTab::Unread, {}}));
}

// A new message in one conversation: the state's list changes and that row moves to the top
// of the rows model (filter, tile texts and the keyed diff). Alternates between two rows.
void BM_ApplyMoveToTop(benchmark::State &state)
{
    BenchPort port;
    ConversationsEnvironment env;
    env.port = &port;
    QList<ConversationEntity> list = conversations(int(state.range(0)));
    // Filled before the view model exists, so its construction stays outside the timed loop.
    port.set(list);
    ConversationsViewModel vm(env);
    int step = 0;
    for (auto _ : state) {
        // Gives 10, 20, 10 and so on; neither index is pinned or archived by the generator.
        const int at = 10 + (step++ % 2) * 10;
        // step has already been incremented, so every stamp is a second later than the previous
        // one and newer than all generated times.
        list[at].lastMessageAt = IsoDateTime::fromQDateTime(
            QDateTime(QDate(2026, 1, 6), QTime(0, 0), Qt::UTC).addSecs(step));
        list[at].lastMessageContent = QStringLiteral("new %1").arg(step);
        // The port keeps sharing this list's data, so the next write to an entry detaches it, and
        // that copy is part of the measured time.
        port.set(list);
    }
    benchmark::DoNotOptimize(vm.rows()->rowCount());
}

} // namespace

BENCHMARK(BM_FilterAll)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterQuery)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterUnread)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMoveToTop)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Localization::instance().setLocaleName(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
