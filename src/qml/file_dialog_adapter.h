#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQuickItem;
class QWindow;

namespace orvel {

// Fits Qt's own file dialog (the one written in QML, which a desktop without a dialog of its
// own gets) to the keyboard and the interface language each time it opens: its rows
// (FileDialogRow) show the selection and say sizes and dates in the interface's words; the
// row shown as current is the one selected, so Enter and the accept button take what the
// user sees, and a folder opens at its first row; the save dialog proposes its name in its
// name field, keeps it while the user moves through folders and saves on Enter there; Tab
// goes round every control in reading order, the list being one stop. Where the caller asks
// for several files (FileDialog.OpenFiles), Qt's dialog, which takes one, takes several the
// usual ways: Ctrl+click adds or removes a file, Shift+click and Shift with the arrows, Home,
// End and the page keys take the files from the last one clicked to the current row, Ctrl+A
// takes every file of the folder. A desktop's own dialog is left as it is.
//
// This is tied to Qt 6.4's dialog: it reaches into it by private names (qt_file_dialog_names.h),
// which TstFileDialogNames checks against the dialog Qt opens. After a Qt upgrade that test
// says which name went; the adapter is then fitted to the new dialog, or left out where that
// dialog does the same by itself.
class FileDialogAdapter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The QtQuick.Dialogs FileDialog it fits.
    Q_PROPERTY(QObject *dialog MEMBER m_dialog NOTIFY dialogChanged)
    // The QML file of the rows.
    Q_PROPERTY(QUrl rowSource MEMBER m_rowSource NOTIFY rowSourceChanged)
    // Qt's dialog takes several files now; the rows then show `shownSelected`.
    Q_PROPERTY(bool several READ several NOTIFY picksChanged)
    // Moves whenever the files taken change.
    Q_PROPERTY(int picksRevision READ picksRevision NOTIFY picksChanged)
public:
    using QObject::QObject;

    // Called right after the dialog's open(); the save dialog proposes `suggestedName`.
    Q_INVOKABLE void opened(const QString &suggestedName);
    // What the accepted dialog chose, as local file addresses: Qt's dialog hands a name typed
    // into its name field on as a bare path.
    Q_INVOKABLE QList<QUrl> chosenFiles() const;
    // The dialog last opened was Qt's, which replaces a file without asking (a desktop's own
    // dialog asks itself).
    Q_INVOKABLE bool qtDialog() const { return m_qtDialog; }
    bool several() const;
    int picksRevision() const { return m_picksRevision; }
    // Whether a row shows as selected: its file is taken, or it is the current row while none
    // is (a folder); `revision` only ties a binding to picksRevision.
    Q_INVOKABLE bool shownSelected(const QUrl &file, bool current, int revision = 0) const;

protected:
    // Tab and Shift+Tab inside Qt's dialog.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void dialogChanged();
    void rowSourceChanged();
    void picksChanged();

private slots:
    void selectCurrentRow();
    void startAtFirstRow();
    void keepName();
    void takeTypedName();
    void acceptTypedName();
    void followSelection();

private:
    // A role of the list's row `index` (qtfiledialog::kFileUrlRole, kFileIsDirRole).
    QVariant fileField(int index, const char *role) const;
    // Calls `slot` of this adapter on the private `signal` of a part of Qt's dialog, until
    // detached.
    void follow(QObject *sender, const char *signal, const char *slot);
    void attach(QObject *impl, QWindow *window);
    void detach();
    bool saving() const;
    // `file` lies in the folder the dialog shows.
    bool inShownFolder(const QUrl &file) const;
    void giveRowsTheirDialog();
    // Names the file to save in the folder shown.
    void name(const QString &fileName);
    // The keyboard in the name field, the name without its type selected.
    void focusName(Qt::FocusReason reason);

    // Several files: the list's rows, by index.
    int rowCount() const;
    QUrl fileAt(int index) const;
    bool isFolderAt(int index) const;
    // The row under a point of the window, -1 for none.
    int rowAt(QPointF scenePoint) const;
    // Ctrl+click, Shift+click; Ctrl+A; Shift with a move key. True when it took the event.
    bool pickWithMouse(int index, Qt::KeyboardModifiers modifiers);
    bool pickWithKey(int key, Qt::KeyboardModifiers modifiers);
    // The files of the rows from the anchor to `index`.
    void pickRange(int index);
    // Makes `index` the current row without the list's own choice of one file.
    void moveCurrent(int index);
    void setPicks(QList<QUrl> picks);
    // Qt's dialog's one selected file follows: the current row when taken, else a taken one.
    void selectForQt();

    QPointer<QObject> m_dialog;
    QUrl m_rowSource;
    QQmlComponent *m_rows = nullptr;
    // Qt's dialog while this one is attached to it, its list of files and its name field.
    QPointer<QObject> m_impl;
    QPointer<QWindow> m_window;
    QPointer<QQuickItem> m_list;
    // The dialog's item that holds its header, list and footer.
    QPointer<QQuickItem> m_frame;
    QPointer<QQuickItem> m_nameField;
    // The name to save under: proposed, typed, or of the file the list moved to.
    QString m_name;
    // A folder was opened from the list: its first row becomes the current one once it stands.
    bool m_toFirstRow = false;
    bool m_qtDialog = false;
    QList<QMetaObject::Connection> m_connections;
    // The files taken, in the order taken; the row ranges start from; while set, moves of the
    // current row and of Qt's selection are this adapter's own.
    QList<QUrl> m_picks;
    int m_anchor = -1;
    int m_picksRevision = 0;
    bool m_picking = false;
    bool m_swallowRelease = false;
};

} // namespace orvel
