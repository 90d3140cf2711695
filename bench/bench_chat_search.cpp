// One keystroke of the chat room's in-chat search: the matches over 1,000 loaded messages
// (lower-cased containment, system lines skipped), as the search bar recomputes them on every
// change of its text. Run by hand: build/bench/bench_chat_search
#include "features/messenger/presentation/chat_room/chat_room_rules.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

QList<MessageEntity> sampleMessages(int n)
{
    QList<MessageEntity> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        MessageEntity m{.id = QStringLiteral("m%1").arg(i),
                        .conversationId = QStringLiteral("c1"),
                        .senderId = QStringLiteral("u%1").arg(i % 3),
                        .content = QStringLiteral("Сообщение %1: see you at 10:30 near the Entrance, "
                                                  "bring the documents and the keys 🙂")
                                       .arg(i)};
        m.isSystem = i % 25 == 0;
        list.append(m);
    }
    return list;
}

void searchKeystroke(benchmark::State &state)
{
    const QList<MessageEntity> messages = sampleMessages(1000);
    const QString text = state.range(0) ? QStringLiteral("Entrance") : QStringLiteral("zzz");
    ChatSearch search;
    for (auto _ : state) {
        search.perform(messages, text);
        benchmark::DoNotOptimize(search.matches.data());
    }
}
// 1: every message matches; 0: none does.
BENCHMARK(searchKeystroke)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
