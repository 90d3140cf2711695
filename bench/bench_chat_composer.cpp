#include "core/storage/box_store.h"
#include "core/utils/clock.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "l10n/localization.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace orvel;

namespace {

// One keystroke at the end of a 4,000-character text: the mention match before the cursor,
// the device draft written, the two timers restarted, the typing notice already on.
void BM_ComposerKeystroke4000(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    MessageDraftService drafts(boxes);
    QCoro::waitFor(drafts.init());
    MessengerState messenger;
    SystemClock clock;
    ChatComposer::Deps deps;
    deps.sink = [](MessengerEvent) {};
    deps.state = [&messenger]() -> const MessengerState & { return messenger; };
    deps.clock = &clock;
    deps.conversationId = QStringLiteral("c1");
    deps.saveLocalDraft = [&drafts](const QString &key, const QString &text) {
        return drafts.saveDraft(key, text);
    };
    ChatComposer composer(std::move(deps));
    // Words and a mention now and then, as typed text has them.
    QString text;
    while (text.size() < 4000)
        text += QStringLiteral("word @someone more_text ");
    text.truncate(4000);
    composer.edited(text, int(text.size()), int(text.size()));
    int i = 0;
    for (auto _ : state) {
        const QString next = text + QChar(u'a' + (i++ % 26));
        composer.edited(next, int(next.size()), int(next.size()));
    }
}
BENCHMARK(BM_ComposerKeystroke4000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Localization::instance().setLocaleName(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
