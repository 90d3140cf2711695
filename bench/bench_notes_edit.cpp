// One note edited in a store of 1,000 until the notes screen's list model shows the edit:
// the store write, the watcher's re-read of the whole store and the keyed diff.
// Run by hand from a build with tests: build/bench/bench_notes_edit
#include "features/notes/presentation/notes_view_model.h"
#include "unit/local_first/local_first_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvel;
using namespace orvel::test;

// Measures how long a note edit takes to travel from the repository to the rows of the list model.
// It fills the store, lets the view model finish loading, then makes one edit at a time and runs
// the event loop until the new title can be read back through the model's roles. Edits never
// overlap: the next starts only once the previous one is visible.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kNotes = 1000;
    constexpr int kRuns = 15;
    LocalFirstStack s(refusingAddress());
    s.boxes.transaction([&] {
        for (int i = 0; i < kNotes; ++i)
            s.notesLocal.upsert(localNote(QStringLiteral("n%1").arg(i), QStringLiteral("text %1").arg(i),
                                          false, 1'760'000'000'000 + i * 1000));
    });
    NotesViewModel::Deps deps;
    deps.repository = &s.notes;
    NotesViewModel vm(std::move(deps));
    // The first load must be over before any timing, or the first run would include it.
    while (vm.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        // Runs 0 to 14 pick n0, n37, n74 up to n518, so each edits a different note and the title
        // it waits for cannot be there already.
        const QString id = QStringLiteral("n%1").arg(run * 37 % kNotes);
        const QString title = QStringLiteral("edited %1").arg(run);
        QElapsedTimer timer;
        timer.start();
        s.notes.updateNow(id, title, std::nullopt);
        // Looks the row up by id rather than by position, so the check holds even if the edit
        // moves the note; an id not in the model counts as not shown.
        const auto shown = [&] {
            for (int row = 0; row < vm.notes()->rowCount(); ++row) {
                const QModelIndex index = vm.notes()->index(row);
                if (index.data(NoteListModel::NoteIdRole).toString() == id)
                    return index.data(NoteListModel::TitleRole).toString() == title;
            }
            return false;
        };
        // Sleeps until events arrive instead of spinning, and checks again after each batch.
        while (!shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Once sorted, the 15 figures give the minimum first, the maximum last and the median at index
    // 7.
    std::sort(ms.begin(), ms.end());
    std::printf("edit of 1 note in %d until the list model shows it: median %.2f ms, min %.2f ms, "
                "max %.2f ms (%d runs)\n",
                kNotes, ms[ms.size() / 2], ms.front(), ms.back(), kRuns);
    return 0;
}
