#include "file_dialog_adapter.h"

#include "qt_file_dialog_names.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace orvel {

using namespace qtfiledialog;

namespace {

// The first item at or below `root` for which `match` holds.
template <typename Match>
QQuickItem *findItem(QQuickItem *root, const Match &match)
{
    if (!root)
        return nullptr;
    if (match(root))
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, match))
            return found;
    return nullptr;
}

QQuickItem *descendantNamed(QQuickItem *root, QLatin1StringView name)
{
    return findItem(root, [name](QQuickItem *item) { return item->objectName() == name; });
}

// Qt's dialog showing over `window` now: its popups are the window's children.
QObject *shownQtDialog(QWindow *window)
{
    const QList<QObject *> children = window->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
    for (QObject *child : children)
        if (child->inherits(kImplClass) && child->property(kVisible).toBool())
            return child;
    return nullptr;
}

} // namespace

void FileDialogAdapter::opened(const QString &suggestedName)
{
    if (!m_dialog)
        return;
    auto *window = m_dialog->property(kParentWindow).value<QWindow *>();
    QObject *impl = window ? shownQtDialog(window) : nullptr;
    m_qtDialog = impl != nullptr;
    if (!impl)
        return; // the desktop's own dialog
    if (impl != m_impl)
        attach(impl, window);
    // Each opening starts with nothing taken; whether it takes several may have changed.
    m_picks.clear();
    m_anchor = -1;
    ++m_picksRevision;
    emit picksChanged();
    if (!m_list)
        return;
    if (!saving()) {
        selectCurrentRow();
        // The keyboard starts in the list (whose current row takes the focus once it stands),
        // whatever the style's dialog focuses first.
        m_list->forceActiveFocus(Qt::PopupFocusReason);
        return;
    }
    // Nothing is selected in the list until the user moves there: a row shown as current
    // would look chosen while the name field decides.
    m_list->setProperty(kCurrentIndex, -1);
    if (!m_nameField)
        return;
    m_name = suggestedName;
    if (!m_name.isEmpty())
        name(m_name);
    focusName(Qt::PopupFocusReason);
}

void FileDialogAdapter::focusName(Qt::FocusReason reason)
{
    m_nameField->forceActiveFocus(reason);
    // The name without its type, ready to be typed over.
    const QString shown = m_nameField->property(kText).toString();
    const qsizetype dot = shown.lastIndexOf(u'.');
    member(m_nameField, kSelect)
        .invoke(m_nameField, Q_ARG(int, 0), Q_ARG(int, int(dot > 0 ? dot : shown.size())));
}

QList<QUrl> FileDialogAdapter::chosenFiles() const
{
    QList<QUrl> chosen;
    if (!m_dialog)
        return chosen;
    if (several() && !m_picks.isEmpty()) {
        // In the list's order, as the user sees them.
        for (int i = 0, n = rowCount(); i < n; ++i)
            if (m_picks.contains(fileAt(i)))
                chosen << fileAt(i);
        if (!chosen.isEmpty())
            return chosen;
    }
    QList<QUrl> urls = m_dialog->property(kSelectedFiles).value<QList<QUrl>>();
    if (urls.isEmpty())
        urls << m_dialog->property(kSelectedFile).toUrl();
    for (QUrl url : std::as_const(urls)) {
        if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
            url = QUrl::fromLocalFile(url.path());
        if (!url.isEmpty())
            chosen << url;
    }
    return chosen;
}

void FileDialogAdapter::attach(QObject *impl, QWindow *window)
{
    detach();
    m_impl = impl;
    m_window = window;
    window->installEventFilter(this);
    auto *content = impl->property(kContentItem).value<QQuickItem *>();
    m_list = content && content->inherits(kListClass)
                 ? content
                 : descendantNamed(content, QLatin1StringView(kListObject));
    if (!m_list) {
        qWarning().noquote() << "[FileDialog] Qt's dialog shows no list of files";
        return;
    }
    // The dialog's own item, which holds its header, its content (the list, or a frame around
    // it in some styles) and its footer.
    QQuickItem *body = content;
    m_frame = body->parentItem();
    m_nameField = descendantNamed(m_frame, QLatin1StringView(kNameFieldObject));
    // Tab in reading order, top to bottom: the folder bar, the list, then the name, filter and
    // buttons (Qt's dialog stacks its footer first, so Tab went from the buttons to the list).
    auto *header = impl->property(kHeader).value<QQuickItem *>();
    auto *footer = impl->property(kFooter).value<QQuickItem *>();
    if (header && header->parentItem() == m_frame)
        body->stackAfter(header);
    if (footer && footer->parentItem() == m_frame)
        footer->stackAfter(body);

    if (!m_rows) {
        m_rows = new QQmlComponent(qmlEngine(this), m_rowSource, this);
        if (!m_rows->isReady())
            qWarning().noquote() << "[FileDialog] rows:" << m_rows->errorString();
    }
    if (m_rows->isReady())
        m_list->setProperty(kDelegate, QVariant::fromValue(m_rows));

    auto *rows = m_list->property(kContentItem).value<QQuickItem *>();
    if (rows)
        m_connections << connect(rows, &QQuickItem::childrenChanged, this,
                                 &FileDialogAdapter::giveRowsTheirDialog);
    follow(m_list, kCurrentItemChanged, "selectCurrentRow()");
    follow(m_list, kCountChanged, "selectCurrentRow()");
    follow(impl, kCurrentFolderChanged, "startAtFirstRow()");
    follow(impl, kSelectedFileChanged, "keepName()");
    follow(impl, kSelectedFileChanged, "followSelection()");
    if (m_nameField) {
        follow(m_nameField, kTextEdited, "takeTypedName()");
        follow(m_nameField, kAccepted, "acceptTypedName()");
    }
    giveRowsTheirDialog();
}

void FileDialogAdapter::follow(QObject *sender, const char *signal, const char *slot)
{
    m_connections << connect(sender, member(sender, signal), this, member(this, slot));
}

void FileDialogAdapter::detach()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_impl = nullptr;
    m_list = nullptr;
    m_frame = nullptr;
    m_nameField = nullptr;
    m_toFirstRow = false;
    m_swallowRelease = false;
    setPicks({});
    m_anchor = -1;
}

bool FileDialogAdapter::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_impl || !m_list || !m_impl->property(kVisible).toBool())
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease && m_swallowRelease) {
        m_swallowRelease = false;
        return true;
    }
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && several()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::KeyboardModifiers mods = mouse->modifiers() &
                                           (Qt::ControlModifier | Qt::ShiftModifier);
        if (mouse->button() != Qt::LeftButton || !mods)
            return false;
        const int index = rowAt(mouse->scenePosition());
        if (index < 0)
            return false;
        // The second press of a double click has taken its row already with the first.
        if (type == QEvent::MouseButtonPress && !pickWithMouse(index, mods))
            return false;
        m_swallowRelease = true;
        return true;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (several()) {
        auto *window = qobject_cast<QQuickWindow *>(watched);
        QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
        if (focused && (focused == m_list.data() || m_list->isAncestorOf(focused)) &&
            pickWithKey(key->key(), key->modifiers()))
            return true;
    }
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if ((!forward && !back) || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    QQuickItem *frame = m_frame;
    if (!focused || !frame || !frame->isAncestorOf(focused))
        return false;
    // The dialog's own chain, in which its button box let Tab jump past Cancel and the list
    // back to the top: the next control that takes Tab, inside the dialog.
    QQuickItem *next = focused;
    do {
        next = next->nextItemInFocusChain(forward);
    } while (next && next != focused && !frame->isAncestorOf(next));
    if (next && next != focused)
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FileDialogAdapter::saving() const
{
    return m_dialog && m_dialog->property(kFileMode).toInt() == kSaveFile;
}

void FileDialogAdapter::giveRowsTheirDialog()
{
    // A row chooses through the dialog it belongs to (Qt's own rows name it in their file).
    auto *rows = m_list ? m_list->property(kContentItem).value<QQuickItem *>() : nullptr;
    if (!rows || !m_impl)
        return;
    const QList<QQuickItem *> children = rows->childItems();
    for (QQuickItem *row : children) {
        if (!row->inherits(kRowClass))
            continue;
        if (!row->property(kDialog).value<QObject *>())
            row->setProperty(kDialog, QVariant::fromValue(m_impl.data()));
        // Which files are taken, when the dialog takes several.
        if (!row->property("picks").value<QObject *>())
            row->setProperty("picks", QVariant::fromValue(this));
    }
}

bool FileDialogAdapter::inShownFolder(const QUrl &file) const
{
    const QString folder = m_impl->property(kCurrentFolder).toUrl().toLocalFile();
    return !file.isEmpty() &&
           QFileInfo(file.toLocalFile()).absolutePath() == QDir::cleanPath(folder);
}

void FileDialogAdapter::selectCurrentRow()
{
    if (!m_impl || !m_list || m_picking)
        return;
    if (m_toFirstRow) {
        // Once the rows of the folder opened stand (those of the one before may still).
        QQuickItem *first = nullptr;
        member(m_list, kItemAtIndex)
            .invoke(m_list, Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        if (!first || !inShownFolder(first->property(kFile).toUrl()))
            return;
        m_toFirstRow = false;
        const int start = saving() ? -1 : 0;
        if (m_list->property(kCurrentIndex).toInt() != start) {
            // Qt's dialog selects the row the list moves to.
            m_list->setProperty(kCurrentIndex, start);
            return;
        }
    }
    auto *current = m_list->property(kCurrentItem).value<QQuickItem *>();
    const QUrl file = current ? current->property(kFile).toUrl() : QUrl();
    const QUrl selected = m_impl->property(kSelectedFile).toUrl();
    if (!selected.isEmpty()) {
        // Going up, Qt's dialog selects the folder it came from but shows its first row as
        // the current one: the list moves to the selected row.
        if (!current || !inShownFolder(selected) ||
            file.toLocalFile() == selected.toLocalFile())
            return;
        auto *files = m_list->property(kModel).value<QObject *>();
        int index = -1;
        if (files)
            member(files, kIndexOf).invoke(files, Q_RETURN_ARG(int, index), Q_ARG(QUrl, selected));
        if (index >= 0)
            m_list->setProperty(kCurrentIndex, index);
        return;
    }
    // Qt's dialog selects a row when the arrows reach it, not the one it shows as current when
    // a folder opens, whose accept button then stayed disabled and Enter chose nothing.
    if (!saving() && inShownFolder(file))
        m_impl->setProperty(kSelectedFile, file);
}

// ---- Several files ---------------------------------------------------------------------------

bool FileDialogAdapter::several() const
{
    return m_qtDialog && m_impl && m_list && m_dialog &&
           m_dialog->property(kFileMode).toInt() == kOpenFiles;
}

bool FileDialogAdapter::shownSelected(const QUrl &file, bool current, int) const
{
    return m_picks.contains(file) || (current && m_picks.isEmpty());
}

int FileDialogAdapter::rowCount() const
{
    return m_list ? m_list->property(kCount).toInt() : 0;
}

QVariant FileDialogAdapter::fileField(int index, const char *role) const
{
    auto *files = m_list ? m_list->property(kModel).value<QObject *>() : nullptr;
    QVariant value;
    if (files)
        member(files, kGet).invoke(files, Q_RETURN_ARG(QVariant, value), Q_ARG(int, index),
                                   Q_ARG(QString, QString::fromLatin1(role)));
    return value;
}

QUrl FileDialogAdapter::fileAt(int index) const
{
    return fileField(index, kFileUrlRole).toUrl();
}

bool FileDialogAdapter::isFolderAt(int index) const
{
    return fileField(index, kFileIsDirRole).toBool();
}

int FileDialogAdapter::rowAt(QPointF scenePoint) const
{
    if (!m_list || !m_list->isVisible() || !m_list->contains(m_list->mapFromScene(scenePoint)))
        return -1;
    auto *rows = m_list->property(kContentItem).value<QQuickItem *>();
    if (!rows)
        return -1;
    const QPointF at = rows->mapFromScene(scenePoint);
    int index = -1;
    member(m_list, kIndexAt)
        .invoke(m_list, Q_RETURN_ARG(int, index), Q_ARG(qreal, at.x()), Q_ARG(qreal, at.y()));
    return index;
}

bool FileDialogAdapter::pickWithMouse(int index, Qt::KeyboardModifiers modifiers)
{
    if (index < 0 || index >= rowCount())
        return false;
    if (modifiers & Qt::ShiftModifier) {
        pickRange(index);
    } else {
        // Ctrl+click: that file in or out; a folder is never taken.
        if (!isFolderAt(index)) {
            QList<QUrl> picks = m_picks;
            const QUrl file = fileAt(index);
            if (!picks.removeOne(file))
                picks << file;
            setPicks(picks);
        }
        m_anchor = index;
    }
    moveCurrent(index);
    m_list->forceActiveFocus(Qt::MouseFocusReason);
    selectForQt();
    return true;
}

bool FileDialogAdapter::pickWithKey(int key, Qt::KeyboardModifiers modifiers)
{
    const int count = rowCount();
    if (count == 0)
        return false;
    const int current = m_list->property(kCurrentIndex).toInt();
    if (key == Qt::Key_A && modifiers == Qt::ControlModifier) {
        QList<QUrl> all;
        for (int i = 0; i < count; ++i)
            if (!isFolderAt(i))
                all << fileAt(i);
        setPicks(all);
        selectForQt();
        return true;
    }
    if (modifiers != Qt::ShiftModifier)
        return false;
    auto *currentRow = m_list->property(kCurrentItem).value<QQuickItem *>();
    const qreal rowHeight = currentRow && currentRow->height() > 0 ? currentRow->height() : 40;
    const int page = std::max(1, int(m_list->height() / rowHeight) - 1);
    int to = -1;
    switch (key) {
    case Qt::Key_Up: to = std::max(0, current - 1); break;
    case Qt::Key_Down: to = std::min(count - 1, current + 1); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    case Qt::Key_PageUp: to = std::max(0, current - page); break;
    case Qt::Key_PageDown: to = std::min(count - 1, current + page); break;
    default: return false;
    }
    if (m_anchor < 0)
        m_anchor = std::max(0, current);
    pickRange(to);
    moveCurrent(to);
    selectForQt();
    return true;
}

void FileDialogAdapter::pickRange(int index)
{
    const int from = m_anchor >= 0 && m_anchor < rowCount()
                         ? m_anchor
                         : std::max(0, m_list->property(kCurrentIndex).toInt());
    m_anchor = from;
    QList<QUrl> picks;
    for (int i = std::min(from, index); i <= std::max(from, index); ++i)
        if (!isFolderAt(i))
            picks << fileAt(i);
    setPicks(picks);
}

void FileDialogAdapter::moveCurrent(int index)
{
    const bool was = std::exchange(m_picking, true);
    // The focus first: a row that still has it cannot stop being a Tab stop (as the rows'
    // own arrows do).
    QQuickItem *target = nullptr;
    member(m_list, kItemAtIndex)
        .invoke(m_list, Q_RETURN_ARG(QQuickItem *, target), Q_ARG(int, index));
    if (target && m_list->hasActiveFocus())
        target->forceActiveFocus(Qt::OtherFocusReason);
    m_list->setProperty(kCurrentIndex, index);
    // Wholly into sight (ListView.Visible left a row half under the edge).
    member(m_list, kPositionViewAtIndex).invoke(m_list, Q_ARG(int, index), Q_ARG(int, kContain));
    m_picking = was;
}

void FileDialogAdapter::setPicks(QList<QUrl> picks)
{
    if (picks == m_picks)
        return;
    m_picks = std::move(picks);
    ++m_picksRevision;
    emit picksChanged();
}

void FileDialogAdapter::selectForQt()
{
    if (!m_impl)
        return;
    auto *current = m_list ? m_list->property(kCurrentItem).value<QQuickItem *>() : nullptr;
    const QUrl file = current ? current->property(kFile).toUrl() : QUrl();
    const QUrl selected = m_picks.contains(file) ? file
                          : m_picks.isEmpty()    ? QUrl()
                                                 : m_picks.last();
    const bool was = std::exchange(m_picking, true);
    if (m_impl->property(kSelectedFile).toUrl() != selected)
        m_impl->setProperty(kSelectedFile, selected);
    m_picking = was;
}

void FileDialogAdapter::followSelection()
{
    // A plain click or move: the one file it selected is all that is taken, and ranges start
    // there.
    if (m_picking || !several())
        return;
    const QUrl selected = m_impl->property(kSelectedFile).toUrl();
    const QFileInfo info(selected.toLocalFile());
    setPicks(!selected.isEmpty() && info.isFile() && inShownFolder(selected) ? QList<QUrl>{selected}
                                                                             : QList<QUrl>{});
    m_anchor = m_list->property(kCurrentIndex).toInt();
}

void FileDialogAdapter::startAtFirstRow()
{
    // A folder opened from the list starts at its first row (Qt's dialog kept the row number of
    // the folder before, and showed a row it had not selected); going up, Qt's dialog selects
    // the folder it came from itself.
    if (!m_impl || !m_list || !m_impl->property(kSelectedFile).toUrl().isEmpty())
        return;
    m_toFirstRow = true;
    if (saving()) {
        // The name to save under goes into the folder opened, and so does the keyboard when it
        // came from the list: no row of that folder is chosen, and the focus stayed on the list
        // where nothing showed it.
        if (!m_name.isEmpty())
            name(m_name);
        if (m_nameField && m_list->hasActiveFocus())
            focusName(Qt::OtherFocusReason);
    }
    selectCurrentRow();
}

void FileDialogAdapter::keepName()
{
    // While saving, a folder the list moves to leaves the name to save under as it is (Qt's
    // dialog put the folder's name in the name field, and lost the name in the folder opened);
    // a file it moves to is the name to save under.
    if (!saving() || !m_impl)
        return;
    const QUrl selected = m_impl->property(kSelectedFile).toUrl();
    const QFileInfo info(selected.toLocalFile());
    if (info.isDir() && !m_name.isEmpty())
        name(m_name);
    else if (info.isFile())
        m_name = info.fileName();
    else if (selected.scheme().isEmpty() && QDir::isAbsolutePath(selected.path()))
        // A name Qt's dialog took from its field itself, as a bare path.
        m_impl->setProperty(kSelectedFile, QUrl::fromLocalFile(selected.path()));
}

void FileDialogAdapter::takeTypedName()
{
    // Qt's dialog takes the typed name only on Enter: the button would save under the name
    // that was there before.
    if (!saving() || !m_impl || !m_nameField)
        return;
    m_name = m_nameField->property(kText).toString();
    if (!m_name.isEmpty())
        name(m_name);
}

void FileDialogAdapter::name(const QString &fileName)
{
    // As a file address in the folder shown: Qt's dialog makes a bare path of a name it is
    // given, which the next opening took for a folder name (and showed the working folder).
    const QDir folder(m_impl->property(kCurrentFolder).toUrl().toLocalFile());
    const QUrl file = QUrl::fromLocalFile(folder.filePath(fileName));
    if (m_impl->property(kSelectedFile).toUrl() != file)
        m_impl->setProperty(kSelectedFile, file);
}

void FileDialogAdapter::acceptTypedName()
{
    if (!saving() || !m_impl || !m_nameField)
        return;
    takeTypedName();
    // After the field has finished with its Enter: the button closes the dialog.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_list || !m_dialog)
                return;
            const QString label = m_dialog->property(kAcceptLabel).toString();
            QQuickItem *button = findItem(m_frame, [&label](QQuickItem *item) {
                return item->inherits(kButtonClass) && item->property(kText).toString() == label;
            });
            if (button && button->isEnabled())
                member(button, kClicked).invoke(button);
        },
        Qt::QueuedConnection);
}

} // namespace orvel
