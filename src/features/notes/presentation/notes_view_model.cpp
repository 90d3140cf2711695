/*
 * Backs the notes list and the note editor. Deletions and conflict answers go to the repository,
 * and what is stored comes back through the watchers set up in the constructor, which replace the
 * records and announce the change. Actions that wait run as detached coroutines, which copy what
 * they need before the first wait and check a QPointer before touching the object again, since the
 * page may close meanwhile. The editor works on its own title and text, and its saving, saved and
 * discarded flags decide whether its destructor still has something to write.
 */
#include "notes_view_model.h"

#include "core/api/api_exception.h"
#include "core/storage/conflict_resolution.h"
#include "core/theme/rainbow.h"
#include "core/utils/run_detached.h"
#include "features/notes/data/notes_repository.h"
#include "l10n/localization.h"
#include "qml/editor_leave.h"

#include <QPointer>

namespace orvel {

namespace {

QString textAt(const Json &map, const char *key)
{
    return stringAt(map, key).value_or(QString());
}

} // namespace

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    return {{NoteIdRole, "noteId"},         {TitleRole, "title"},
            {ContentRole, "content"},       {CreatedTextRole, "createdText"},
            {ColorRole, "cardColor"},       {FromAssistantRole, "fromAssistant"},
            {SyncMarkRole, "syncMark"}};
}

// An untitled note is coloured from its id, so untitled notes do not all draw on the same empty
// text.
QColor NoteListModel::colorFor(const NoteEntity &note)
{
    return rainbowColorFor(note.title.isEmpty() ? note.id : note.title);
}

// A conflict outranks a pending write: a note with both shows ConflictMark, as it needs the user's
// answer.
NoteListModel::SyncMark NoteListModel::markOf(const NoteEntity &note)
{
    if (note.conflictedWith)
        return ConflictMark;
    return note.localPending ? PendingMark : NoMark;
}

QVariant NoteListModel::roleData(const NoteEntity &note, int role) const
{
    switch (role) {
    case NoteIdRole:
        return note.id;
    case TitleRole:
        return note.title;
    case ContentRole:
        return note.content;
    case CreatedTextRole:
        return note.createdAt.toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    case ColorRole:
        return colorFor(note);
    case FromAssistantRole:
        return note.source == NoteSource::assistant;
    case SyncMarkRole:
        return int(markOf(note));
    default:
        return {};
    }
}

NotesViewModel::NotesViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_notes(new NoteListModel(this))
{
    m_voice = std::move(m_deps.voice);
    // From here on m_voice is never null, which startVoice and stopVoice rely on without checking.
    if (!m_voice)
        m_voice = std::make_unique<UnavailableNotesVoiceAssistant>(QString());
    connect(m_voice.get(), &NotesVoiceAssistant::failed, this, [this](const QString &error) {
        emit message(Localization::instance().current().errorWithMessage(error), true);
    });
    if (!m_deps.repository)
        return;
    m_notesWatch = m_deps.repository->watchAll();
    ListWatcher<NoteEntity> *list = m_notesWatch.get();
    // Connected before the refresh below is started, so an update it causes reaches the list. The
    // first update also ends loading, even when the list is empty.
    connect(list, &BoxWatcher::updated, this, [this, list] {
        const QList<NoteEntity> &value = list->value();
        m_notes->setRecords(std::vector<NoteEntity>(value.begin(), value.end()));
        m_loading = false;
        emit changed();
    });
    m_conflictsWatch = m_deps.repository->watchConflictCount();
    SnapshotWatcher<int> *count = m_conflictsWatch.get();
    connect(count, &BoxWatcher::updated, this, [this, count] {
        if (m_conflictCount == count->value())
            return;
        m_conflictCount = count->value();
        emit changed();
    });
    INotesRepository *repository = m_deps.repository;
    runDetached(repository->refresh(), QStringLiteral("[Notes] refresh"));
}

// RealtimeNotesVoiceAssistant cleans up again in its own destructor, so voiceCleanup has to
// tolerate a second call.
NotesViewModel::~NotesViewModel()
{
    if (m_voice)
        m_voice->voiceCleanup();
}

QString NotesViewModel::conflictText() const
{
    // Fixed Russian, whatever the language.
    return m_conflictCount > 0
               ? QString::number(m_conflictCount) + QStringLiteral(" заметок ждут вашего решения")
               : QString();
}

std::optional<NoteEntity> NotesViewModel::find(const QString &id) const
{
    for (const NoteEntity &n : m_notes->records())
        if (n.id == id)
            return n;
    return std::nullopt;
}

void NotesViewModel::newNote()
{
    if (m_deps.openEditor)
        m_deps.openEditor(std::nullopt);
}

void NotesViewModel::openNote(const QString &id)
{
    if (const auto note = find(id); note && m_deps.openEditor)
        m_deps.openEditor(note);
}

void NotesViewModel::deleteNote(const QString &id)
{
    runDetached(runDelete(id), QStringLiteral("[Notes] delete"));
}

// The id is taken by value because the caller's reference may end while the removal is still
// running. A failure is reported only if the view-model is still alive.
QCoro::Task<> NotesViewModel::runDelete(QString id)
{
    QPointer<NotesViewModel> self(this);
    INotesRepository *repository = m_deps.repository;
    if (!repository)
        co_return;
    try {
        co_await repository->remove(id);
    } catch (const std::exception &e) {
        if (self)
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void NotesViewModel::refresh()
{
    runDetached(refreshTask(), QStringLiteral("[Notes] pull"));
}

QCoro::Task<> NotesViewModel::refreshTask()
{
    QPointer<NotesViewModel> self(this);
    INotesRepository *repository = m_deps.repository;
    // Copied into the coroutine, so the drain can still run if the view-model goes during the
    // refresh.
    const auto drain = m_deps.drain;
    if (!repository)
        co_return;
    // Counts overlapping pulls so the indicator stays on until the last ends: two at once go 0, 1,
    // 2, 1, 0, and only the first and last steps emit changed.
    if (++m_refreshing == 1)
        emit changed();
    // Neither failure is shown: the indicator just ends.
    co_await repository->refresh();
    if (drain) {
        try {
            co_await drain();
        } catch (const std::exception &) {
        }
    }
    if (self && --m_refreshing == 0)
        emit changed();
}

void NotesViewModel::showConflict(const QString &id)
{
    const auto note = find(id);
    // The conflict may have been settled since the card was drawn; then there is no server copy to
    // show.
    if (!note || !note->conflictedWith)
        return;
    const Json &server = *note->conflictedWith;
    emit conflictRequested(id, note->title, note->content, textAt(server, "title"),
                           textAt(server, "content"));
}

void NotesViewModel::resolveConflict(const QString &id, bool keepMine)
{
    runDetached(runResolve(id, keepMine), QStringLiteral("[Notes] resolve"));
}

QCoro::Task<> NotesViewModel::runResolve(QString id, bool keepMine)
{
    QPointer<NotesViewModel> self(this);
    INotesRepository *repository = m_deps.repository;
    if (!repository)
        co_return;
    try {
        const ConflictResolution resolution =
            keepMine ? ConflictResolution::keepMine : ConflictResolution::acceptServer;
        co_await repository->resolveConflict(id, resolution);
    } catch (const std::exception &e) {
        // The note stays in conflict and can be opened again.
        if (self)
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void NotesViewModel::startVoice()
{
    m_voice->startVoice();
}

void NotesViewModel::stopVoice()
{
    m_voice->stopVoice();
    if (m_deps.repository)
        runDetached(m_deps.repository->refresh(), QStringLiteral("[Notes] refresh"));
}

NoteEditorViewModel::NoteEditorViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (m_deps.note) {
        m_title = m_deps.note->title;
        m_content = m_deps.note->content;
    }
}

NoteEditorViewModel::~NoteEditorViewModel()
{
    // Nothing is written when the text is already stored, was given up, is being written by a
    // running save, is unchanged, or has no title.
    if (m_saved || m_discarded || m_saving || !edited() || m_title.trimmed().isEmpty())
        return;
    // The callbacks write through the repository, which outlives the page.
    const QString title = m_title.trimmed();
    const QString content = m_content.trimmed();
    const QString tag = QStringLiteral("[Notes] save on leave");
    if (m_deps.note && m_deps.onUpdate)
        keepOnLeave(m_deps.onUpdate(m_deps.note->id, title, content), tag);
    else if (!m_deps.note && m_deps.onCreate)
        keepOnLeave(m_deps.onCreate(title, content), tag);
}

bool NoteEditorViewModel::edited() const
{
    // Compared untrimmed: "Milk" changed to "Milk " counts as an edit, though the save trims it
    // back. A new note holding only spaces does not count.
    if (m_deps.note)
        return m_title != m_deps.note->title || m_content != m_deps.note->content;
    return !m_title.trimmed().isEmpty() || !m_content.trimmed().isEmpty();
}

bool NoteEditorViewModel::leave()
{
    return leaveEditor(*this, m_saving, edited(), m_title);
}

void NoteEditorViewModel::saveToLeave()
{
    runDetached(leaveTask(), QStringLiteral("[Notes] save"));
}

QCoro::Task<> NoteEditorViewModel::leaveTask()
{
    return runSave(true);
}

void NoteEditorViewModel::discard()
{
    if (m_saving)
        return;
    // Set before closing, because closing can destroy the editor and its destructor would
    // otherwise save the edits.
    m_discarded = true;
    if (m_deps.close)
        m_deps.close(false);
}

void NoteEditorViewModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit changed();
}

void NoteEditorViewModel::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    emit changed();
}

QColor NoteEditorViewModel::accent() const
{
    // Trimmed as the save does it, so " Milk" already gets the accent of the title that will be
    // stored.
    const QString title = m_title.trimmed();
    if (!title.isEmpty())
        return rainbowColorFor(title);
    return rainbowColorFor(m_deps.note ? m_deps.note->id : QStringLiteral("note-new"));
}

void NoteEditorViewModel::save()
{
    runDetached(saveTask(), QStringLiteral("[Notes] save"));
}

QCoro::Task<> NoteEditorViewModel::saveTask()
{
    return runSave(false);
}

// Shared by the save button and the leave; they differ only in the signal a failure emits. An
// empty title or a running save makes it return without a signal.
QCoro::Task<> NoteEditorViewModel::runSave(bool leaving)
{
    const QString title = m_title.trimmed();
    if (title.isEmpty() || m_saving)
        co_return;
    QPointer<NoteEditorViewModel> self(this);
    m_saving = true;
    emit changed();
    const QString content = m_content.trimmed();
    const auto close = m_deps.close;
    try {
        if (m_deps.note) {
            // The callback is copied to the coroutine frame, so it survives the editor being
            // destroyed during the wait.
            const auto onUpdate = m_deps.onUpdate;
            co_await onUpdate(m_deps.note->id, title, content);
        } else {
            const auto onCreate = m_deps.onCreate;
            co_await onCreate(title, content);
        }
        if (!self)
            co_return;
        // Both flags are settled before close, which may destroy the editor: the destructor must
        // find m_saved set or it would write the note again. Nothing here touches a member after
        // close.
        m_saving = false;
        m_saved = true;
        emit changed();
        if (close)
            close(true);
        co_return;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        if (leaving)
            emit leaveFailed(changesNotSavedText(e));
        else
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
    // m_saved stays false after a failure, so the edits can be saved again or kept by the
    // destructor.
    m_saving = false;
    emit changed();
}

} // namespace orvel
