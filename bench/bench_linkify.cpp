// Span finding of LinkifiedText over long messages.
#include "qml/link_spans.h"

#include <QRegularExpression>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

// One 10,000-character run of single letters and dots: no final label of two letters, so
// every start position is a candidate that fails.
QString lettersAndDots()
{
    QString text;
    while (text.size() < 10000)
        text += QStringLiteral("a.");
    return text.left(10000);
}

// A chat message of 10,000 characters: words, links, mentions.
QString ordinaryMessage()
{
    const QString piece = QStringLiteral(
        "Hi @anna, the notes are at https://docs.example/notes/v2?x=1 and orvel.example/u/bob. ");
    QString text;
    while (text.size() < 10000)
        text += piece;
    return text.left(10000);
}

void BM_SpansLettersAndDots(benchmark::State &state)
{
    const QString text = lettersAndDots();
    for (auto _ : state)
        benchmark::DoNotOptimize(linkifyRuns(text, true));
}
BENCHMARK(BM_SpansLettersAndDots)->Unit(benchmark::kMillisecond);

void BM_SpansLongWord(benchmark::State &state)
{
    const QString text(10000, u'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(linkifyRuns(text, true));
}
BENCHMARK(BM_SpansLongWord)->Unit(benchmark::kMillisecond);

void BM_SpansOrdinaryMessage(benchmark::State &state)
{
    const QString text = ordinaryMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(linkifyRuns(text, true));
}
BENCHMARK(BM_SpansOrdinaryMessage)->Unit(benchmark::kMillisecond);

// The bare-domain pattern without the start guards, for comparison.
void BM_UnguardedPatternLettersAndDots(benchmark::State &state)
{
    const QRegularExpression re(QStringLiteral(
        "(?:[hH][tT][tT][pP][sS]?://[^\\s<>\"\\)]+)|(?:(?:[\\w-]+\\.)+[a-zA-Z]{2,12}"
        "(?:/[^\\s<>\"\\)]*)?)"));
    const QString text = lettersAndDots();
    for (auto _ : state) {
        int n = 0;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_UnguardedPatternLettersAndDots)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
