#pragma once

#include "core/models/keyed_list_model.h"
#include "core/storage/box_watcher.h"
#include "features/notes/domain/note_entity.h"
#include "features/notes/presentation/notes_voice_assistant.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class INotesRepository;

// The notes as cards, newest change first.
class NoteListModel : public KeyedListModel<NoteEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes screen's view-model")
public:
    enum Role {
        NoteIdRole = Qt::UserRole + 1,
        TitleRole,
        ContentRole,
        CreatedTextRole, // "dd.MM.yyyy HH:mm", local time
        ColorRole,       // from the title, else the id
        FromAssistantRole,
        SyncMarkRole, // SyncMark
    };
    Q_ENUM(Role)
    enum SyncMark { NoMark, PendingMark, ConflictMark };
    Q_ENUM(SyncMark)

    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

    static QColor colorFor(const NoteEntity &note);
    static SyncMark markOf(const NoteEntity &note);

protected:
    QString recordId(const NoteEntity &note) const override { return note.id; }
    QVariant roleData(const NoteEntity &note, int role) const override;
    bool sameValues(const NoteEntity &a, const NoteEntity &b) const override { return a == b; }
};

// The notes screen: the stored notes, the conflict count, the editor, deletions, conflicts
// and the voice assistant's flags.
class NotesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the notes route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasNotes READ hasNotes NOTIFY changed)
    Q_PROPERTY(int conflictCount READ conflictCount NOTIFY changed)
    Q_PROPERTY(QString conflictText READ conflictText NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(orvel::NoteListModel *notes READ notes CONSTANT)
    Q_PROPERTY(orvel::NotesVoiceAssistant *voice READ voice CONSTANT)
public:
    struct Deps
    {
        INotesRepository *repository = nullptr;
        // Replays the outbox; completes when done.
        std::function<QCoro::Task<>()> drain;
        // Shows the editor for the note (none: a new one).
        std::function<void(std::optional<NoteEntity>)> openEditor;
        // Owned by the view-model; an unavailable one when null.
        std::unique_ptr<NotesVoiceAssistant> voice;
    };

    explicit NotesViewModel(Deps deps, QObject *parent = nullptr);
    ~NotesViewModel() override;

    bool loading() const { return m_loading; }
    bool hasNotes() const { return !m_notes->records().empty(); }
    int conflictCount() const { return m_conflictCount; }
    // Empty without conflicts.
    QString conflictText() const;
    bool refreshing() const { return m_refreshing > 0; }
    NoteListModel *notes() const { return m_notes; }
    NotesVoiceAssistant *voice() const { return m_voice.get(); }

    Q_INVOKABLE void newNote();
    Q_INVOKABLE void openNote(const QString &id);
    Q_INVOKABLE void deleteNote(const QString &id);
    // The pull: a refresh, then a drain of the outbox.
    Q_INVOKABLE void refresh();
    QCoro::Task<> refreshTask();
    // Asks the view to show the conflict dialog for the note.
    Q_INVOKABLE void showConflict(const QString &id);
    Q_INVOKABLE void resolveConflict(const QString &id, bool keepMine);
    Q_INVOKABLE void startVoice();
    Q_INVOKABLE void stopVoice();

signals:
    void changed();
    void message(const QString &text, bool error);
    void conflictRequested(const QString &id, const QString &mineTitle, const QString &mineText,
                           const QString &theirsTitle, const QString &theirsText);

private:
    std::optional<NoteEntity> find(const QString &id) const;
    QCoro::Task<> runDelete(QString id);
    QCoro::Task<> runResolve(QString id, bool keepMine);

    Deps m_deps;
    std::unique_ptr<NotesVoiceAssistant> m_voice;
    NoteListModel *m_notes;
    std::unique_ptr<ListWatcher<NoteEntity>> m_notesWatch;
    std::unique_ptr<SnapshotWatcher<int>> m_conflictsWatch;
    bool m_loading = true;
    int m_conflictCount = 0;
    int m_refreshing = 0;
};

// The note editor: a title and a text, saved trimmed; the accent follows the title.
class NoteEditorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the note editor's route")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
public:
    struct Deps
    {
        std::optional<NoteEntity> note;
        std::function<QCoro::Task<>(QString title, QString content)> onCreate;
        std::function<QCoro::Task<>(QString id, QString title, QString content)> onUpdate;
        // Closes the editor with the result.
        std::function<void(bool)> close;
    };

    explicit NoteEditorViewModel(Deps deps, QObject *parent = nullptr);
    // A page taken away with unsaved changes (a section switch) still keeps them.
    ~NoteEditorViewModel() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString content() const { return m_content; }
    void setContent(const QString &content);
    bool isNew() const { return !m_deps.note; }
    bool saving() const { return m_saving; }
    QColor accent() const;

    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();
    // Back or Escape: true when the page may close now; changes are saved as the save button
    // saves them (the page closes when that succeeds, and `leaveFailed` asks when it fails),
    // and a change that cannot be saved (no title) asks the same.
    Q_INVOKABLE bool leave();
    // The answer "leave without saving": the page closes and keeps nothing.
    Q_INVOKABLE void discard();
    // The save of a leave.
    void saveToLeave();
    QCoro::Task<> leaveTask();

signals:
    void changed();
    void message(const QString &text, bool error);
    // The save a leave started failed or cannot be made (`text` says why): stay, or leave
    // without saving.
    void leaveFailed(const QString &text);

private:
    QCoro::Task<> runSave(bool leaving);
    bool edited() const;

    Deps m_deps;
    QString m_title;
    QString m_content;
    bool m_saving = false;
    bool m_saved = false;
    bool m_discarded = false;
};

} // namespace orvel
