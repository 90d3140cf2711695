#include "app/root_scope.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "l10n/localization.h"
#include "support/quick_find.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QMutex>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <optional>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Every visible item at or below `root` for which `match` holds, popups included.
void collect(QQuickItem *root, const std::function<bool(QQuickItem *)> &match,
             QList<QQuickItem *> &out)
{
    if (!root || !root->isVisible())
        return;
    if (match(root))
        out << root;
    for (QQuickItem *child : root->childItems())
        collect(child, match, out);
}

QList<QQuickItem *> shownItems(QQuickWindow *window, const std::function<bool(QQuickItem *)> &match)
{
    QList<QQuickItem *> out;
    collect(window->contentItem(), match, out);
    return out;
}

QQuickItem *shownNamed(QQuickWindow *window, const QString &name)
{
    const auto found =
        shownItems(window, [&](QQuickItem *i) { return i->objectName() == name; });
    return found.isEmpty() ? nullptr : found.first();
}

// The popup of Qt's own file dialog while it shows (what a desktop without a dialog of its own,
// and the offscreen platform, get).
QObject *shownFileDialog(QQuickWindow *window)
{
    const auto found = shownItems(window, [](QQuickItem *i) {
        return i->parent() && i->parent()->inherits("QQuickFileDialogImpl");
    });
    return found.isEmpty() ? nullptr : found.first()->parent();
}

// Warnings of the QML engine and its scripts logged while it lives: from QML's own categories,
// with a .qml location, or from the engine's classes (an internal context, a layout's polish
// loop). Every message still goes on to the handler that was installed before.
class QmlWarnings
{
public:
    QmlWarnings() { s_previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings() { qInstallMessageHandler(s_previous); }
    QStringList seen()
    {
        QMutexLocker lock(&s_mutex);
        return s_seen;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QLatin1StringView category(context.category ? context.category : "");
        const bool fromQml = category == QLatin1StringView("qml") ||
                             category == QLatin1StringView("js") ||
                             category.startsWith(QLatin1StringView("qt.qml")) ||
                             message.contains(u".qml:") || message.startsWith(u"QML ") ||
                             message.startsWith(u"QQml") || message.contains(u"olish loop");
        if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) {
            QMutexLocker lock(&s_mutex);
            s_seen << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_seen;
    static inline QtMessageHandler s_previous = nullptr;
};

// What a save through the file dialogs of C++ callers chose, once it is done.
struct SaveChoice
{
    bool done = false;
    std::optional<QString> path;
};

QCoro::Task<> saveFileInto(QString suggestedName, std::shared_ptr<SaveChoice> choice)
{
    QCoro::Task<std::optional<QString>> dialog =
        FileDialogs::instance().saveFile(QString(), std::move(suggestedName));
    const std::optional<QString> path = co_await std::move(dialog);
    choice->path = path;
    choice->done = true;
}

} // namespace

// The client in a desktop window, as a keyboard and mouse user meets it: the real file
// dialogs behind every attach action, the window strip on every page outside the shell,
// Escape, Tab and the shortcuts after sheets, and a walk through the sections that logs no QML
// warning.
class TstDesktopClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};
    QTemporaryDir m_files;

    QQuickWindow *window() { return m_ui.window(); }
    QQuickItem *shown(const QString &name) { return shownNamed(window(), name); }
    // Scrolls every view around the item so that it lies inside the window.
    void reveal(QQuickItem *item)
    {
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            auto *content = p->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal most = qMax<qreal>(0, p->property("contentHeight").toReal() - p->height());
            p->setProperty("contentY", qBound<qreal>(0, y - 40, most));
        }
        QVERIFY(frameDrawn(window()));
    }
    void tap(const QString &name)
    {
        QQuickItem *item = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((item = shown(name)), qPrintable(name), 15000);
        reveal(item);
        // A sheet slides in: wait until the item has come to rest inside the window.
        const QRectF inWindow(QPointF(0, 0), QSizeF(window()->size()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            atRest(window(), item) &&
                inWindow.contains(item->mapRectToScene(item->boundingRect()).center()),
            qPrintable(name), 20000);
        // A sheet or dialog that was just closed may still be on its way out over it.
        QTRY_VERIFY2_WITH_TIMEOUT(!popupOver(window(), item), qPrintable(name), 20000);
        clickAtCentre(window(), item);
    }
    // A new event from the calendar's button; a meeting's room password question, which a new
    // meeting opens first, is dismissed.
    void openEventEditor()
    {
        go(QStringLiteral("/dashboard/calendar"), QStringLiteral("calendarScreen"));
        tap(QStringLiteral("newEventButton"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = shown(QStringLiteral("eventEditScreen"))), 20000);
        auto *editor = page->property("viewModel").value<QObject *>();
        QVERIFY(editor);
        if (editor->property("isNew").toBool() && editor->property("isCall").toBool()) {
            QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("roomPasswordField")), 20000);
            escapeFrom(QStringLiteral("roomPasswordField"));
        }
        QVERIFY(m_ui.settled(page));
    }
    // What is named shows and takes the keys: a sheet or dialog has risen and holds the
    // keyboard, a page has come to rest with the keyboard in the window.
    bool ready(const QString &name)
    {
        QQuickItem *item = shown(name);
        if (!item)
            return false;
        return popupOf(item) ? popupReady(window(), item)
                             : focusPlaced(window()) && m_ui.settled(item);
    }
    // Escape closes what is named, and the keyboard is back where the next key reaches a page
    // (a closing popup leaves it with the window until the page takes it back).
    void escapeFrom(const QString &name)
    {
        key(Qt::Key_Escape);
        QTRY_VERIFY2_WITH_TIMEOUT(!shown(name) && focusPlaced(window()), qPrintable(name), 20000);
    }
    void go(const QString &location, const QString &page)
    {
        m_ui.router().go(location);
        QTRY_VERIFY2_WITH_TIMEOUT(shown(page), qPrintable(m_ui.router().location()), 20000);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window(), Qt::Key(k), modifiers);
    }
    // The window buttons are on screen (a page's own strip, the root strip or the shell's).
    bool windowButtonsShown()
    {
        return shown(QStringLiteral("chromeClose")) || shown(QStringLiteral("windowClose"));
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(bytes);
        return path;
    }
    QString writePicture(const QString &name)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_files.filePath(name);
        return image.save(path) ? path : QString();
    }
    // In Qt's own file dialog: goes to the folder, clicks the file's row, then Open.
    void chooseInFileDialog(const QString &path)
    {
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownFileDialog(window())), 10000);
        QTRY_VERIFY(dialog->property("opened").toBool());
        const QFileInfo file(path);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(file.absolutePath()));
        QQuickItem *row = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (row = [&]() -> QQuickItem * {
                const auto rows = shownItems(window(), [&](QQuickItem *i) {
                    return i->objectName().startsWith(u"fileDialogDelegate") &&
                           i->property("fileName").toString() == file.fileName();
                });
                return rows.isEmpty() ? nullptr : rows.first();
            }()),
            qPrintable(file.fileName()), 10000);
        clickAtCentre(window(), row);
        const auto open = shownItems(window(), [](QQuickItem *i) {
            return i->inherits("QQuickAbstractButton") && i->property("text").toString() == u"Open";
        });
        QVERIFY(!open.isEmpty());
        clickAtCentre(window(), open.first());
        QTRY_VERIFY(!shownFileDialog(window()));
    }
    // Messages the user sent over the socket whose `key` is `value`.
    int sentMessages(const char *key, const QString &value)
    {
        int n = 0;
        for (const Json &e : m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events")).body)
            if (e.value("event", "") == "message" && toQString(e["args"][0].value(key, "")) == value)
                ++n;
        return n;
    }
    // The stand-in took a new avatar.
    bool avatarUploaded()
    {
        for (const Json &r : m_standIn.call(0, "GET", QStringLiteral("/__control/requests")).body)
            if (r.value("method", "") == "POST" && r.value("path", "") == "/profile/avatar")
                return true;
        return false;
    }
    // A snack bar or other shown text that reads `text`.
    bool textShown(const QString &text)
    {
        return !shownItems(window(), [&](QQuickItem *i) {
                    return i->property("text").toString() == text;
                }).isEmpty();
    }
    ChatRoomController *room()
    {
        QQuickItem *page = shown(QStringLiteral("chatRoomScreen"));
        return page ? qobject_cast<ChatRoomController *>(
                          page->property("viewModel").value<QObject *>())
                    : nullptr;
    }
    void openRoom()
    {
        go(QStringLiteral("/dashboard/messenger/dm-1"), QStringLiteral("chatRoomScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() > 0, 15000);
    }
    void typeChars(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(window(), ch.toLatin1());
    }
    void typeText(const QString &name, const QString &text)
    {
        QQuickItem *field = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((field = shown(name)), qPrintable(name), 10000);
        clickAtCentre(window(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeChars(text);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY(m_files.isValid());
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        // Qt refuses to take a focused item out of the Tab order and says so: the focus then
        // sits on a row the keys no longer treat as the list's stop.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot set activeFocusOnTab")));
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "dm-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 6}, {"days", 1}});
    }
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The attach actions open the real dialog and the chosen file arrives: in the chat it is
    // staged and sent, in the mail it is attached, as the avatar it is uploaded.
    void realFileDialogs()
    {
        const QString notes = writeFile(QStringLiteral("notes.txt"), "some notes");
        const QString picture = writePicture(QStringLiteral("face.png"));
        QVERIFY(!notes.isEmpty() && !picture.isEmpty());
        m_ui.startSignedIn({.mailbox = true});

        openRoom();
        tap(QStringLiteral("attachButton"));
        tap(QStringLiteral("attach_file"));
        chooseInFileDialog(notes);
        QTRY_COMPARE(room()->attachments()->count(), 1);
        QTRY_VERIFY(shown(QStringLiteral("stagedFilesPanel")));
        tap(QStringLiteral("sendButton"));
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages("fileName", QStringLiteral("notes.txt")), 1, 15000);
        QTRY_COMPARE(room()->attachments()->count(), 0);

        go(QStringLiteral("/mail/compose"), QStringLiteral("mailComposeScreen"));
        auto *compose = m_ui.viewModelOf<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        QVERIFY(compose);
        tap(QStringLiteral("attachButton"));
        chooseInFileDialog(notes);
        QTRY_COMPARE(compose->attachments().size(), size_t(1));
        QTRY_VERIFY(shown(QStringLiteral("composeAttachment")));
        compose->discardAndClose();

        go(QStringLiteral("/dashboard/profile"), QStringLiteral("profileScreen"));
        tap(QStringLiteral("profileAvatar"));
        tap(QStringLiteral("avatarGallery"));
        chooseInFileDialog(picture);
        QTRY_VERIFY_WITH_TIMEOUT(avatarUploaded(), 15000);
    }

    // The chat asks for several files, and the dialog takes several in one trip: Shift+click
    // takes a run, Ctrl+click adds and removes one, Ctrl+A takes every file (never a folder),
    // Shift with the arrows a run from the row last clicked; the rows show what is taken, and
    // Open stages all of it, sent as one message each. (Before, every trip took one file.)
    void severalFilesInOneTrip()
    {
        QDir files(m_files.path());
        QVERIFY(files.mkpath(QStringLiteral("several/sub")));
        const QStringList names{u"a-one.txt"_s, u"b-two.txt"_s, u"c-three.txt"_s, u"d-four.txt"_s,
                                u"e-five.txt"_s};
        for (const QString &name : names)
            QVERIFY(!writeFile(u"several/"_s + name, name.toUtf8()).isEmpty());
        FileDialogFolders::forget();
        const auto restore = qScopeGuard([] { FileDialogFolders::forget(); });
        FileDialogFolders::remember(FileDialogFolders::Kind::Files,
                                    QUrl::fromLocalFile(m_files.filePath(u"several/a-one.txt"_s)));
        m_ui.startSignedIn({.mailbox = true});
        openRoom();
        tap(QStringLiteral("attachButton"));
        tap(QStringLiteral("attach_file"));
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownFileDialog(window())), 10000);
        QTRY_VERIFY(dialog->property("opened").toBool());
        const auto rowOf = [&](const QString &name) -> QQuickItem * {
            const auto rows = shownItems(window(), [&](QQuickItem *i) {
                return i->objectName().startsWith(u"fileDialogDelegate") &&
                       i->property("fileName").toString() == name;
            });
            return rows.isEmpty() ? nullptr : rows.first();
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(names.last()) && rowOf(u"sub"_s), 10000);
        QQuickItem *list = shown(u"fileDialogListView"_s);
        QVERIFY(list);
        // The dialog's list shows a few rows at a time: each is scrolled into sight first, and
        // clicked once it stands inside the list and has stopped moving (a click moves the
        // list's current row, which may scroll the list a while after it).
        const auto clickRow = [&](const QString &name, Qt::KeyboardModifiers modifiers) {
            QQuickItem *row = rowOf(name);
            QVERIFY2(row, qPrintable(name));
            QMetaObject::invokeMethod(list, "positionViewAtIndex",
                                      Q_ARG(int, row->property("index").toInt()),
                                      Q_ARG(int, 4 /* ListView.Contain */));
            QPointF centre(-1, -1);
            const auto standsStill = [&] {
                row = rowOf(name);
                if (!row)
                    return false;
                const QPointF before = std::exchange(
                    centre, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)));
                return before == centre && list->contains(list->mapFromScene(centre))
                       && !list->property("moving").toBool();
            };
            QTRY_VERIFY2(standsStill(), qPrintable(name));
            QTest::mouseClick(window(), Qt::LeftButton, modifiers, centre.toPoint());
        };
        // Which files show as taken (the rows' selection is the adapter's, shared by all rows).
        const auto taken = [&] {
            QStringList out;
            const auto rows = shownItems(window(), [](QQuickItem *i) {
                return i->objectName().startsWith(u"fileDialogDelegate");
            });
            QObject *picks = rows.isEmpty() ? nullptr : rows.first()->property("picks").value<QObject *>();
            for (const QString &name : names + QStringList{u"sub"_s}) {
                bool shownTaken = false;
                if (picks)
                    QMetaObject::invokeMethod(
                        picks, "shownSelected", Q_RETURN_ARG(bool, shownTaken),
                        Q_ARG(QUrl, QUrl::fromLocalFile(m_files.filePath(u"several/"_s + name))),
                        Q_ARG(bool, false), Q_ARG(int, 0));
                if (shownTaken)
                    out << name;
            }
            return out;
        };
        clickRow(names[0], Qt::NoModifier);
        QTRY_COMPARE(taken(), QStringList{names[0]});
        clickRow(names[2], Qt::ShiftModifier);
        QTRY_COMPARE(taken(), names.mid(0, 3));
        clickRow(names[1], Qt::ControlModifier);
        QTRY_COMPARE(taken(), (QStringList{names[0], names[2]}));
        clickRow(names[4], Qt::ControlModifier);
        QTRY_COMPARE(taken(), (QStringList{names[0], names[2], names[4]}));
        key(Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(taken(), names);
        // A plain click starts again; Shift and the arrows take a run from there.
        clickRow(names[1], Qt::NoModifier);
        QTRY_COMPARE(taken(), QStringList{names[1]});
        // The row each key moves to is scrolled wholly into the list.
        const auto currentWhole = [&] {
            auto *current = list->property("currentItem").value<QQuickItem *>();
            if (!current)
                return false;
            const QRectF r = current->mapRectToItem(list, QRectF(0, 0, current->width(), current->height()));
            return r.top() >= -0.5 && r.bottom() <= list->height() + 0.5;
        };
        for (const Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            key(k, Qt::ShiftModifier);
            QTRY_VERIFY(currentWhole());
        }
        QTRY_COMPARE(taken(), names.mid(1, 3));
        const auto open = shownItems(window(), [](QQuickItem *i) {
            return i->inherits("QQuickAbstractButton") && i->property("text").toString() == u"Open";
        });
        QVERIFY(!open.isEmpty());
        QVERIFY(open.first()->isEnabled());
        clickAtCentre(window(), open.first());
        QTRY_VERIFY(!shownFileDialog(window()));
        QTRY_COMPARE(room()->attachments()->count(), 3);
        tap(QStringLiteral("sendButton"));
        for (const QString &name : names.mid(1, 3))
            QTRY_COMPARE_WITH_TIMEOUT(sentMessages("fileName", name), 1, 15000);
        QCOMPARE(sentMessages("fileName", names[0]), 0);
        QCOMPARE(sentMessages("fileName", names[4]), 0);
    }

    // By keyboard alone, in Russian: the dialog opens with its first row selected and Open
    // enabled, Enter opens a folder, the arrows move a selection the rows show, and Enter on a
    // file attaches it to the mail and makes it the avatar; the save dialog says Save, proposes
    // its name in its labelled name field, and Enter there saves under the name typed, asking
    // before it replaces a file. (Before, Enter chose nothing and the save dialog's button said
    // Open.)
    void fileDialogsByKeyboard()
    {
        QDir files(m_files.path());
        QVERIFY(files.mkpath(QStringLiteral("keys/a-folder")) &&
                files.mkpath(QStringLiteral("keys/b-folder")) &&
                files.mkpath(QStringLiteral("keys/pictures")));
        QVERIFY(!writeFile(QStringLiteral("keys/c-notes.txt"), "notes").isEmpty());
        QVERIFY(!writeFile(QStringLiteral("keys/b-folder/d-inner.txt"), "inner").isEmpty());
        const QString other = writeFile(QStringLiteral("keys/b-folder/e-other.txt"), "other text");
        QVERIFY(!writePicture(QStringLiteral("keys/pictures/a-face.png")).isEmpty());
        QVERIFY(!writePicture(QStringLiteral("keys/pictures/b-face.png")).isEmpty());
        const auto url = [&](const QString &path) {
            return QUrl::fromLocalFile(m_files.filePath(path));
        };
        // Each dialog opens where the last file of its kind came from.
        FileDialogFolders::forget();
        const auto restore = qScopeGuard([] { FileDialogFolders::forget(); });
        FileDialogFolders::remember(FileDialogFolders::Kind::Files, url(u"keys/c-notes.txt"_s));
        FileDialogFolders::remember(FileDialogFolders::Kind::Pictures,
                                    url(u"keys/pictures/a-face.png"_s));
        QmlWarnings warnings;
        m_ui.startSignedIn({.mailbox = true});
        m_ui.rootScope()->setLocale(QStringLiteral("ru"));
        const AppLocalizations &texts = Localization::instance().current();

        QObject *dialog = nullptr;
        QQuickItem *row = nullptr;
        // The keyboard is on the row of `path`: the list's current one, with the focus, shown
        // and taken as selected.
        const auto onRow = [&](const QString &path) {
            return QTest::qWaitFor(
                [&] {
                    dialog = shownFileDialog(window());
                    // Its list, the dialog's content or inside it, as the style has it.
                    QQuickItem *list = dialog ? shown(u"fileDialogListView"_s) : nullptr;
                    row = list ? list->property("currentItem").value<QQuickItem *>() : nullptr;
                    return row && row->property("file").toUrl() == url(path) &&
                           row->hasActiveFocus() &&
                           row->property("highlighted").toBool() &&
                           dialog->property("selectedFile").toUrl() == url(path);
                },
                10000);
        };
        const auto acceptButton = [&](const QString &label) -> QQuickItem * {
            const auto found = shownItems(window(), [&](QQuickItem *i) {
                return i->inherits("QQuickAbstractButton") && i->property("text") == label;
            });
            return found.isEmpty() ? nullptr : found.first();
        };

        go(QStringLiteral("/mail/compose"), QStringLiteral("mailComposeScreen"));
        auto *compose = m_ui.viewModelOf<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        QVERIFY(compose);
        tap(QStringLiteral("attachButton"));
        QVERIFY2(onRow(u"keys/a-folder"_s), "keys/a-folder");
        QQuickItem *open = acceptButton(texts.fileDialogOpen());
        QVERIFY(open && open->isEnabled());
        key(Qt::Key_Down);
        QVERIFY2(onRow(u"keys/b-folder"_s), "keys/b-folder");
        key(Qt::Key_Return);
        QTRY_COMPARE(dialog->property("currentFolder").toUrl(), url(u"keys/b-folder"_s));
        // The folder opens at its first row, not at the row number of the one before.
        QVERIFY2(onRow(u"keys/b-folder/d-inner.txt"_s), "keys/b-folder/d-inner.txt");
        QVERIFY(open->isEnabled());
        // Backspace goes back up, to the folder it came from; Tab goes round the dialog's
        // controls in reading order (the list, then the filter and buttons, then the folder bar)
        // back to the list, one stop for all its rows.
        key(Qt::Key_Backspace);
        QVERIFY2(onRow(u"keys/b-folder"_s), "up");
        QQuickItem *list = row->parentItem();
        QStringList stops;
        do {
            key(Qt::Key_Tab);
            QQuickItem *focused = window()->activeFocusItem();
            QVERIFY(focused && (focused == row || focused->parentItem() != list));
            stops << (focused->inherits("QQuickComboBox") ? u"filter"_s
                                                           : focused->property("text").toString());
        } while (!row->hasActiveFocus() && stops.size() < 20);
        QVERIFY2(onRow(u"keys/b-folder"_s), "Tab round to the list");
        QCOMPARE(stops.first(), u"filter"_s);
        QVERIFY2(stops.contains(texts.cancel()) && stops.contains(u"keys"_s),
                 qPrintable(stops.join(u", "_s)));
        key(Qt::Key_Return);
        QVERIFY2(onRow(u"keys/b-folder/d-inner.txt"_s), "keys/b-folder/d-inner.txt");
        key(Qt::Key_Down);
        QVERIFY2(onRow(u"keys/b-folder/e-other.txt"_s), "keys/b-folder/e-other.txt");
        // Its size and date in the interface language.
        QCOMPARE(row->property("details").toString(),
                 texts.fileDialogBytes(u"10"_s) + u" · "_s +
                     QLocale(u"ru"_s).toString(QFileInfo(other).lastModified(),
                                               QLocale::ShortFormat));
        key(Qt::Key_Return);
        QTRY_VERIFY(!shownFileDialog(window()));
        QTRY_COMPARE(compose->attachments().size(), size_t(1));
        QCOMPARE(compose->attachments().front().filename, QFileInfo(other).fileName());
        compose->discardAndClose();

        go(QStringLiteral("/dashboard/profile"), QStringLiteral("profileScreen"));
        tap(QStringLiteral("profileAvatar"));
        tap(QStringLiteral("avatarGallery"));
        QVERIFY2(onRow(u"keys/pictures/a-face.png"_s), "keys/pictures/a-face.png");
        key(Qt::Key_End);
        QVERIFY2(onRow(u"keys/pictures/b-face.png"_s), "End");
        key(Qt::Key_Home);
        QVERIFY2(onRow(u"keys/pictures/a-face.png"_s), "Home");
        key(Qt::Key_Down);
        QVERIFY2(onRow(u"keys/pictures/b-face.png"_s), "keys/pictures/b-face.png");
        key(Qt::Key_Return);
        QTRY_VERIFY(!shownFileDialog(window()));
        QTRY_VERIFY_WITH_TIMEOUT(avatarUploaded(), 15000);

        // The save dialog of C++ callers (a recording, a shared file) is the same dialog.
        FileDialogFolders::remember(FileDialogFolders::Kind::Files, url(u"keys/c-notes.txt"_s));
        auto saved = std::make_shared<SaveChoice>();
        QCoro::Task<> saving = saveFileInto(QStringLiteral("report.txt"), saved);
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownFileDialog(window())), 10000);
        QTRY_VERIFY(acceptButton(texts.save()));
        QVERIFY(!acceptButton(texts.fileDialogOpen()));
        QVERIFY(textShown(texts.fileDialogFileName()));
        QQuickItem *name = shown(QStringLiteral("fileNameTextField"));
        QVERIFY(name);
        QTRY_VERIFY(name->hasActiveFocus());
        QCOMPARE(name->property("text").toString(), u"report.txt"_s);
        // The proposed name is selected without its type: typing replaces it.
        typeChars(QStringLiteral("minutes"));
        QCOMPARE(name->property("text").toString(), u"minutes.txt"_s);
        // Back to the list, onto a folder and into it by Enter: the name stays, and Enter in it
        // saves there.
        key(Qt::Key_Backtab);
        key(Qt::Key_Down);
        QTRY_VERIFY([&] {
            row = shown(u"fileDialogListView"_s)->property("currentItem").value<QQuickItem *>();
            return row && row->property("file").toUrl() == url(u"keys/a-folder"_s) &&
                   row->hasActiveFocus();
        }());
        QCOMPARE(name->property("text").toString(), u"minutes.txt"_s);
        key(Qt::Key_Return);
        QTRY_COMPARE(dialog->property("currentFolder").toUrl(), url(u"keys/a-folder"_s));
        // The keyboard goes with the name (no row of the folder is chosen to show it).
        QTRY_VERIFY(name->hasActiveFocus());
        QCOMPARE(name->property("text").toString(), u"minutes.txt"_s);
        key(Qt::Key_Return);
        QTRY_VERIFY(saved->done);
        const QString folder = m_files.filePath(u"keys/a-folder"_s);
        QCOMPARE(saved->path, std::optional<QString>(QDir(folder).filePath(u"minutes.txt"_s)));
        QVERIFY(!shownFileDialog(window()));
        // The next save opens in that folder again (the typed name was kept as a bare path,
        // which sent it to the working folder), and Escape saves nothing.
        saved = std::make_shared<SaveChoice>();
        saving = saveFileInto(QStringLiteral("second #1.txt"), saved);
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownFileDialog(window())), 10000);
        QTRY_COMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder));
        QTRY_COMPARE(shown(QStringLiteral("fileNameTextField"))->property("text").toString(),
                     u"second #1.txt"_s);
        key(Qt::Key_Escape);
        QTRY_VERIFY(saved->done);
        QCOMPARE(saved->path, std::nullopt);

        // Saving over a file asks first, naming it, on Cancel; Escape, and Enter on Cancel,
        // go back to the dialog in that folder with the name, the file untouched; Replace
        // hands it on. (Before, Qt's dialog handed it on without asking.)
        const QString kept = writeFile(u"keys/a-folder/minutes.txt"_s, "old minutes");
        QVERIFY(!kept.isEmpty());
        saved = std::make_shared<SaveChoice>();
        saving = saveFileInto(QStringLiteral("minutes.txt"), saved);
        const QString question = texts.fileDialogReplaceQuestion(u"minutes.txt"_s);
        const auto nameReady = [&] {
            QQuickItem *field = shown(QStringLiteral("fileNameTextField"));
            return shownFileDialog(window()) && field && field->hasActiveFocus() &&
                   field->property("text").toString() == u"minutes.txt"_s &&
                   shownFileDialog(window())->property("currentFolder").toUrl() ==
                       QUrl::fromLocalFile(folder);
        };
        // Asked, and taking an answer.
        const auto asked = [&] {
            QQuickItem *cancel = shown(QStringLiteral("fileReplaceCancel"));
            return textShown(question) && cancel && cancel->hasActiveFocus() &&
                   questionReady(window(), cancel) && !shownFileDialog(window());
        };
        for (const int answer : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
            QTRY_VERIFY_WITH_TIMEOUT(nameReady(), 10000);
            key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(asked(), 10000);
            key(answer);
            QTRY_VERIFY_WITH_TIMEOUT(nameReady(), 10000);
            QVERIFY(!textShown(question));
            QVERIFY(!saved->done);
        }
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 10000);
        key(Qt::Key_Tab);
        QTRY_VERIFY(shown(QStringLiteral("fileReplaceAccept"))->hasActiveFocus());
        key(Qt::Key_Return);
        QTRY_VERIFY(saved->done);
        QCOMPARE(saved->path, std::optional<QString>(kept));
        QVERIFY(!shownFileDialog(window()));
        QFile old(kept);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old minutes"));

        const QStringList dialogWarnings = warnings.seen().filter(u"FileDialog"_s);
        QVERIFY2(dialogWarnings.isEmpty(), qPrintable(dialogWarnings.join(u'\n')));
    }

    // With a module of Qt's own dialog missing, each attach action says so in its page and
    // opens nothing: the client runs on and what was typed stays.
    void fileDialogThatCannotLoad()
    {
        FileDialogs::setDialogModules({QStringLiteral("QtQuick.Dialogs"),
                                       QStringLiteral("Qt.labs.folderlistmodel.removed")});
        const auto restore = qScopeGuard([] { FileDialogs::setDialogModules({}); });
        m_ui.startSignedIn({.mailbox = true});
        m_ui.rootScope()->setLocale(QStringLiteral("ru"));
        const QString error = Localization::instance().current().fileDialogUnavailable();
        QVERIFY(!error.isEmpty());
        // Each case waits for the error it caused, so the one before must have gone.
        const auto errorFrom = [&](const char *what) {
            QTRY_VERIFY2_WITH_TIMEOUT(textShown(error), what, 10000);
            QTest::qWait(200);
            QVERIFY2(!shownFileDialog(window()), what);
            QTRY_VERIFY_WITH_TIMEOUT(!textShown(error), 15000);
        };

        openRoom();
        typeText(QStringLiteral("composerField"), QStringLiteral("kept words"));
        tap(QStringLiteral("attachButton"));
        tap(QStringLiteral("attach_file"));
        QTRY_VERIFY_WITH_TIMEOUT(textShown(error), 10000);
        QCOMPARE(room()->composer()->text(), QStringLiteral("kept words"));
        QCOMPARE(room()->attachments()->count(), 0);
        QVERIFY(!room()->attachments()->picking());
        // The error's bar takes no click outside its own box: the send button beside it sends
        // what was kept.
        QQuickItem *bar = shown(QStringLiteral("snackBarText"));
        QQuickItem *send = shown(QStringLiteral("sendButton"));
        QVERIFY(bar && send);
        QVERIFY(!bar->mapRectToScene(bar->boundingRect())
                     .intersects(send->mapRectToScene(send->boundingRect())));
        // The click goes while the bar is up (it shows for 4 s): how long the message then
        // takes to reach the stand-in is the machine's affair.
        QTRY_VERIFY_WITH_TIMEOUT(!popupOver(window(), send), 20000);
        QVERIFY(textShown(error));
        clickAtCentre(window(), send);
        QVERIFY(textShown(error));
        QTRY_COMPARE_WITH_TIMEOUT(sentMessages("content", QStringLiteral("kept words")), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!textShown(error), 15000);

        go(QStringLiteral("/mail/compose"), QStringLiteral("mailComposeScreen"));
        auto *compose = m_ui.viewModelOf<MailComposeViewModel>(QStringLiteral("mailComposeScreen"));
        QVERIFY(compose);
        typeText(QStringLiteral("subjectField"), QStringLiteral("kept subject"));
        tap(QStringLiteral("attachButton"));
        errorFrom("mail");
        QVERIFY(shown(QStringLiteral("mailComposeScreen")));
        QCOMPARE(compose->subject(), QStringLiteral("kept subject"));
        compose->discardAndClose();

        go(QStringLiteral("/dashboard/profile"), QStringLiteral("profileScreen"));
        tap(QStringLiteral("profileAvatar"));
        tap(QStringLiteral("avatarGallery"));
        errorFrom("avatar");
        QVERIFY(shown(QStringLiteral("profileScreen")));
    }

    // The whole client from start to end, through every section, with the sheets, pickers and
    // pages above the shell opened and closed, logs no QML warning.
    void walkLogsNoQmlWarning()
    {
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", Json::parse(R"([
            {"id":"acme","name":"Acme","members":[
              {"id":"m-1","role":"OWNER","user":{"id":"u1","email":"una@acme.test","firstName":"Una"}},
              {"id":"m-2","role":"VIEWER","user":{"id":"u2","email":"vera@acme.test"}}]}])")}});
        QmlWarnings warnings;
        m_ui.startSignedIn({.mailbox = true});
        m_ui.rootScope()->setLocale(QStringLiteral("ru"));
        const auto open = [&](const QString &button, const QString &inside) {
            tap(button);
            QTRY_VERIFY2_WITH_TIMEOUT(ready(inside), qPrintable(inside), 20000);
        };

        openRoom();
        open(QStringLiteral("attachButton"), QStringLiteral("attach_file"));
        escapeFrom(QStringLiteral("attach_file"));
        open(QStringLiteral("conversationMenuButton"), QStringLiteral("menu_mute"));
        escapeFrom(QStringLiteral("menu_mute"));

        openEventEditor();
        open(QStringLiteral("dateButton"), QStringLiteral("dateMonthTitle"));
        escapeFrom(QStringLiteral("dateMonthTitle"));
        open(QStringLiteral("startTimeButton"), QStringLiteral("timeHoursField"));
        escapeFrom(QStringLiteral("timeHoursField"));
        escapeFrom(QStringLiteral("eventEditScreen"));

        go(QStringLiteral("/dashboard/notes"), QStringLiteral("notesScreen"));
        open(QStringLiteral("fab_add"), QStringLiteral("noteEditScreen"));
        escapeFrom(QStringLiteral("noteEditScreen"));

        const QList<std::pair<const char *, const char *>> sections{
            {"/dashboard/contacts", "contactsScreen"},
            {"/mail", "mailInboxScreen"},
            {"/dashboard/billing/wallet", "walletScreen"},
            {"/dashboard/assistant", "assistantScreen"},
            {"/dashboard/call-history", "callHistoryScreen"},
            {"/dashboard/profile", "profileScreen"},
            {"/dashboard/organization", "organizationListScreen"},
            {"/dashboard/organization/acme", "organizationDetailScreen"},
            {"/dashboard/messenger", "conversationsScreen"},
        };
        for (const auto &[location, page] : sections) {
            go(QString::fromLatin1(location), QString::fromLatin1(page));
            QVERIFY2(m_ui.settled(shown(QString::fromLatin1(page))), page);
        }

        go(QStringLiteral("/dashboard/settings"), QStringLiteral("page:SettingsScreen"));
        open(QStringLiteral("row:language"), QStringLiteral("languageList"));
        escapeFrom(QStringLiteral("languageList"));
        open(QStringLiteral("row:password"), QStringLiteral("currentPassword"));
        escapeFrom(QStringLiteral("currentPassword"));
        open(QStringLiteral("row:theme"), QStringLiteral("theme:light"));
        escapeFrom(QStringLiteral("theme:light"));
        for (const auto &[location, page] :
             {std::pair{"/dashboard/settings/devices", "page:TrustedDevicesScreen"},
              std::pair{"/dashboard/profile/verify-email", "verifyEmailScreen"}}) {
            m_ui.router().pushLocation(QString::fromLatin1(location));
            QTRY_VERIFY2_WITH_TIMEOUT(ready(QString::fromLatin1(page)), page, 20000);
            escapeFrom(QString::fromLatin1(page));
        }

        go(QStringLiteral("/dashboard/messenger"), QStringLiteral("conversationsScreen"));
        m_ui.reset();
        const QStringList seen = warnings.seen();
        QVERIFY2(seen.isEmpty(), qPrintable(u"%1 QML warnings:\n"_qs.arg(seen.size()) +
                                            seen.join(u'\n')));
    }

    // Every page outside the shell shows the window buttons at its top (photographed in both
    // themes); Escape leaves it as its back button does and the shell's buttons are back.
    void windowStripAndEscapeOnPagesOutsideTheShell()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
        struct Case
        {
            const char *shot;
            std::function<void()> open;
            const char *page;
        };
        const QList<Case> cases{
            {"desktop_event_editor", [&] { openEventEditor(); }, "eventEditScreen"},
            {"desktop_note_editor",
             [&] {
                 go(QStringLiteral("/dashboard/notes"), QStringLiteral("notesScreen"));
                 tap(QStringLiteral("fab_add"));
             },
             "noteEditScreen"},
            {"desktop_trusted_devices",
             [&] { m_ui.router().pushLocation(QStringLiteral("/dashboard/settings/devices")); },
             "page:TrustedDevicesScreen"},
            {"desktop_verify_email",
             [&] { m_ui.router().pushLocation(QStringLiteral("/dashboard/profile/verify-email")); },
             "verifyEmailScreen"},
            {"desktop_qr_scanner",
             [&] {
                 go(QStringLiteral("/dashboard/profile"), QStringLiteral("profileScreen"));
                 tap(QStringLiteral("profileScanQr"));
             },
             "qrScannerScreen"},
            {"desktop_mail_setup",
             [&] { m_ui.router().pushLocation(QStringLiteral("/mail-setup")); },
             "mailAddressSetupScreen"},
        };
        for (const Case &c : cases) {
            c.open();
            QTRY_VERIFY2_WITH_TIMEOUT(shown(QString::fromLatin1(c.page)), c.page, 20000);
            QTRY_VERIFY2(shown(QStringLiteral("chromeClose")), c.page);
            QVERIFY2(!shown(QStringLiteral("closeButton")), c.page); // not under the shell's
            if (QString::fromLatin1(c.page) == u"qrScannerScreen") // no camera on this machine
                QTRY_VERIFY(shown(QStringLiteral("noCamera")));
            m_ui.screenshots(QString::fromLatin1(c.shot));
            QTRY_VERIFY2_WITH_TIMEOUT(ready(QString::fromLatin1(c.page)), c.page, 20000);
            QQuickItem *focused = window()->activeFocusItem();
            const QByteArray where = QByteArray(c.page) + " focus on " +
                                     (focused ? focused->metaObject()->className() +
                                                    (" " + focused->objectName().toUtf8())
                                              : QByteArray("nothing"));
            key(Qt::Key_Escape);
            QTRY_VERIFY2_WITH_TIMEOUT(!shown(QString::fromLatin1(c.page)), where.constData(), 20000);
            QTRY_VERIFY2(shown(QStringLiteral("closeButton")), c.page);
            QVERIFY2(!shown(QStringLiteral("rootWindowChrome")), c.page);
        }
    }

    // After the language sheet was opened and closed (by Escape and by a click outside it),
    // every section shortcut still works, wherever the focus was left.
    void shortcutsAfterASheet()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
        go(QStringLiteral("/dashboard/settings"), QStringLiteral("page:SettingsScreen"));
        for (const bool byEscape : {true, false}) {
            tap(QStringLiteral("row:language"));
            QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("languageList")), 20000);
            if (byEscape)
                key(Qt::Key_Escape);
            else
                QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(window()->width() / 2, 8));
            QTRY_VERIFY_WITH_TIMEOUT(!shown(QStringLiteral("languageList")) && focusPlaced(window()),
                                     20000);
        }
        const QList<std::pair<int, QString>> shortcuts{
            {Qt::Key_1, QStringLiteral("/dashboard/messenger")},
            {Qt::Key_2, QStringLiteral("/dashboard/call-history")},
            {Qt::Key_3, QStringLiteral("/dashboard/assistant")},
            {Qt::Key_4, QStringLiteral("/dashboard/calendar")},
            {Qt::Key_5, QStringLiteral("/dashboard/billing/wallet")},
            {Qt::Key_6, QStringLiteral("/dashboard/settings/ai-toggles")},
            {Qt::Key_Comma, QStringLiteral("/dashboard/settings")},
        };
        for (const auto &[k, location] : shortcuts) {
            key(k, Qt::ControlModifier);
            QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), location, 10000);
        }
        // And once more after the theme sheet, closed by a click on the activity bar.
        tap(QStringLiteral("row:theme"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("theme:light")), 20000);
        escapeFrom(QStringLiteral("theme:light"));
        key(Qt::Key_4, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), QStringLiteral("/dashboard/calendar"), 10000);
    }

    // Tab alone reaches the composer's send button and the event editor's save button.
    void tabReachesTheMainButtons()
    {
        m_ui.startSignedIn();
        openRoom();
        typeText(QStringLiteral("composerField"), QStringLiteral("by keyboard"));
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = shown(QStringLiteral("sendButton"))));
        for (int i = 0; i < 40 && !send->hasActiveFocus(); ++i)
            key(Qt::Key_Tab);
        QVERIFY2(send->hasActiveFocus(), qPrintable(window()->activeFocusItem()
                                                        ? window()->activeFocusItem()->objectName()
                                                        : QString()));

        openEventEditor();
        QQuickItem *save = shown(QStringLiteral("saveButton"));
        QVERIFY(save);
        for (int i = 0; i < 60 && !save->hasActiveFocus(); ++i)
            key(Qt::Key_Tab);
        QVERIFY2(save->hasActiveFocus(), qPrintable(window()->activeFocusItem()
                                                        ? window()->activeFocusItem()->objectName()
                                                        : QString()));
    }

    // The date and time pickers with mouse and keyboard: day cells side by side with Russian
    // names; the time typed, wheeled, stepped with the arrows and clicked, minutes two digits.
    void pickers()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
        m_ui.rootScope()->setLocale(QStringLiteral("ru"));
        openEventEditor();
        auto *editor = shown(QStringLiteral("eventEditScreen"))->property("viewModel").value<QObject *>();
        QVERIFY(editor);

        tap(QStringLiteral("dateButton"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("dateMonthTitle")), 20000);
        QQuickItem *day27 = shown(QStringLiteral("dateDay27"));
        QQuickItem *day28 = shown(QStringLiteral("dateDay28"));
        QVERIFY(day27 && day28);
        QVERIFY(m_ui.settled(day27));
        QVERIFY(day27->width() >= 30);
        QVERIFY(day28->mapToScene({0, 0}).x() >= day27->mapToScene({0, 0}).x() + 30 ||
                day28->mapToScene({0, 0}).y() >= day27->mapToScene({0, 0}).y() + 30);
        static const QStringList ruMonths{u"Январь"_qs, u"Февраль"_qs, u"Март"_qs, u"Апрель"_qs,
                                          u"Май"_qs, u"Июнь"_qs, u"Июль"_qs, u"Август"_qs,
                                          u"Сентябрь"_qs, u"Октябрь"_qs, u"Ноябрь"_qs, u"Декабрь"_qs};
        const QString title = shown(QStringLiteral("dateMonthTitle"))->property("text").toString();
        QVERIFY2(std::any_of(ruMonths.begin(), ruMonths.end(),
                             [&](const QString &m) { return title.startsWith(m); }),
                 qPrintable(title));
        m_ui.screenshots(QStringLiteral("desktop_date_picker"));
        clickAtCentre(window(), day28);
        tap(QStringLiteral("dateOk"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->property("pickerDay").toInt(), 28, 20000);

        tap(QStringLiteral("startTimeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("timeHoursField")), 20000);
        QQuickItem *hours = shown(QStringLiteral("timeHoursField"));
        QTRY_VERIFY_WITH_TIMEOUT(hours->hasActiveFocus(), 20000);
        QQuickItem *minutes = shown(QStringLiteral("timeMinutesField"));
        QVERIFY(minutes);
        // Typed: "7" then Tab gives 07.
        typeChars(QStringLiteral("7"));
        key(Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(hours->property("text").toString(), QStringLiteral("07"), 20000);
        QVERIFY(minutes->hasActiveFocus());
        // Minutes typed as one digit show two; the arrows step them.
        typeChars(QStringLiteral("5"));
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(minutes->property("text").toString(), QStringLiteral("07"));
        // The wheel over the hours: one notch down is the next hour.
        const QPoint overHours = hours->mapToScene({hours->width() / 2, hours->height() / 2}).toPoint();
        QWheelEvent wheel(overHours, window()->mapToGlobal(overHours), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window(), &wheel);
        QTRY_COMPARE_WITH_TIMEOUT(hours->property("text").toString(), QStringLiteral("08"), 20000);
        // A click on the value below the minutes takes it.
        tap(QStringLiteral("timeMinutesNext"));
        QTRY_COMPARE_WITH_TIMEOUT(minutes->property("text").toString(), QStringLiteral("08"),
                                  20000);
        m_ui.screenshots(QStringLiteral("desktop_time_picker"));
        tap(QStringLiteral("timeOk"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->property("startTimeText").toString(),
                                  QStringLiteral("08:08"), 20000);
    }

    // The change-password sheet shows its form (fields and save button), in both themes.
    void changePasswordSheet()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo")});
        go(QStringLiteral("/dashboard/settings"), QStringLiteral("page:SettingsScreen"));
        tap(QStringLiteral("row:password"));
        QTRY_VERIFY_WITH_TIMEOUT(ready(QStringLiteral("currentPassword")), 20000);
        QVERIFY(shown(QStringLiteral("newPassword")) && shown(QStringLiteral("confirmPassword")));
        QQuickItem *save = shown(QStringLiteral("savePassword"));
        QVERIFY(save && save->height() > 30);
        m_ui.screenshots(QStringLiteral("desktop_change_password"));
        escapeFrom(QStringLiteral("currentPassword"));
    }
};

ORVEL_TEST(TstDesktopClient)
#include "tst_desktop_client.moc"
