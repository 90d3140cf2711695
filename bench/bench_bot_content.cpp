#include "features/messenger/presentation/chat_room/bot_content.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

// A long analyst reply as bots write them: headings, coloured words, badges, lists, a table,
// code, a recording link and action tags, repeated to about 50 KB.
QString reply50k()
{
    const QString part = QStringLiteral(
        "## Итоги по счёту\n"
        "[HOT]Срочно:[/HOT] платёж **ждёт** подтверждения [B:green]OK[/B] и [COLD]план[/COLD] "
        "на неделю, подробности на example.com/report.\n\n"
        "- первый пункт с `кодом`\n- [ ] задача [C:yellow]на завтра[/C]\n- ~~старое~~\n\n"
        "| Счёт | Сумма |\n|---|---|\n| Основной | [C:green]+12 000[/C] |\n"
        "| Резерв | [HOT_BADGE]-3 500[/HOT_BADGE] |\n\n"
        "> цитата из отчёта\n\n```\nselect 1;\n```\n\n"
        "[\u25B6 \u0421\u043B\u0443\u0448\u0430\u0442\u044C / "
        "\u0421\u043A\u0430\u0447\u0430\u0442\u044C](https://files.example/rec.mp3)\n"
        "[LISTEN:call-1]\n\n");
    QString text;
    while (text.toUtf8().size() < 50 * 1024)
        text += part;
    return text + QStringLiteral("[ACTION:\U0001F4CB Сводка][ACTION:Стоп]");
}

// The whole reply to the block model the view draws.
void BM_ParseBotReply50k(benchmark::State &state)
{
    const QString text = reply50k();
    for (auto _ : state)
        benchmark::DoNotOptimize(BotContentParser::parse(text));
    state.SetBytesProcessed(qint64(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_ParseBotReply50k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
