#include "file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlError>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QFutureInterface>
#include <qcoro/qcorofuture.h>

namespace orvel {

namespace {

FileDialogs *g_fileDialogs = nullptr;

// The last picked folder of each kind, for the life of the process.
QHash<int, QUrl> &pickedFolders()
{
    static QHash<int, QUrl> folders;
    return folders;
}

// What Qt's own file dialog imports when it is opened.
const QStringList kDialogModules{QStringLiteral("QtQuick.Dialogs"),
                                 QStringLiteral("QtQuick.Dialogs.quickimpl"),
                                 QStringLiteral("Qt.labs.folderlistmodel")};
QStringList g_dialogModules = kDialogModules;

// The engine and window of the application's main view.
QQuickWindow *mainWindow(QQmlEngine **engine)
{
    // The window the user works in: the focused one, else the first shown one.
    QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    if (QWindow *focused = QGuiApplication::focusWindow())
        windows.prepend(focused);
    for (QWindow *w : std::as_const(windows)) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (!quick || !quick->isVisible())
            continue;
        // A window made in QML knows its engine; one made in C++ only through its items.
        QQmlEngine *e = qmlEngine(quick);
        for (QQuickItem *item : quick->contentItem()->childItems()) {
            if (e)
                break;
            e = qmlEngine(item);
        }
        if (e) {
            *engine = e;
            return quick;
        }
    }
    return nullptr;
}

// Shows the client's file dialog (AppFileDialog of the shared views, the one every page uses
// too) and answers the chosen URLs (empty when rejected).
QCoro::Task<QList<QUrl>> runDialog(QString title, QStringList filters, bool save,
                                   QString suggestedName)
{
    QQmlEngine *engine = nullptr;
    QQuickWindow *window = mainWindow(&engine);
    if (!window)
        throw FileDialogUnavailable("no window to show it over");
    if (const QString reason = FileDialogs::unavailableReason(engine); !reason.isEmpty())
        throw FileDialogUnavailable(reason.toStdString());
    // The dialog writes its answer into its name: a signal of its own that the wait below can
    // name. (Waiting for a child's destruction never resumes: the queued resumption goes with
    // the child.)
    QQmlComponent component(engine);
    component.setData("import OrvelId.Ui\nAppFileDialog {\n"
                      "    onAccepted: objectName = \"accepted\"\n"
                      "    onRejected: objectName = \"rejected\"\n"
                      "    onFailed: objectName = \"failed\"\n}\n",
                      QUrl());
    // Placed in the window before it completes, so that its dialog knows where it shows.
    QPointer<QQuickItem> dialog = qobject_cast<QQuickItem *>(component.beginCreate(
        engine->rootContext()));
    if (!dialog)
        throw FileDialogUnavailable(component.errorString().toStdString());
    dialog->setParentItem(window->contentItem());
    component.completeCreate();
    dialog->setProperty("title", title);
    // FileDialog.OpenFiles = 1, SaveFile = 2.
    dialog->setProperty("fileMode", save ? 2 : 1);
    if (!filters.isEmpty())
        dialog->setProperty("nameFilters", filters);
    // The name's signal is a private one, whose tag argument Qt passes as null: it is taken by
    // a plain connection that does not name the tag, and handed on as a finished future. A
    // dialog that goes without answering ends the wait too.
    QFutureInterface<void> answered;
    answered.reportStarted();
    const auto answer = [answered]() mutable { answered.reportFinished(); };
    QObject::connect(dialog.data(), &QObject::objectNameChanged, dialog.data(), answer);
    QObject::connect(dialog.data(), &QObject::destroyed, answer);
    QMetaObject::invokeMethod(dialog.data(), "open", Q_ARG(QVariant, suggestedName));
    QFuture<void> closed = answered.future();
    co_await closed;
    if (!dialog)
        co_return {};
    const QString outcome = dialog->objectName();
    QList<QUrl> urls;
    if (outcome == u"accepted") {
        urls = dialog->property("chosenFiles").value<QList<QUrl>>();
    }
    dialog->deleteLater();
    if (outcome == u"failed")
        throw FileDialogUnavailable("the dialog could not be shown");
    co_return urls;
}

} // namespace

FileDialogFolders::Kind FileDialogFolders::kindOf(const QStringList &nameFilters)
{
    static const QStringList pictures{QStringLiteral("png"), QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("webp"),
                                      QStringLiteral("bmp"), QStringLiteral("gif"),
                                      QStringLiteral("heic")};
    static const QRegularExpression pattern(QStringLiteral("\\*\\.?([^\\s)]*)"));
    bool any = false;
    for (const QString &filter : nameFilters) {
        auto it = pattern.globalMatch(filter);
        while (it.hasNext()) {
            const QString extension = it.next().captured(1).toLower();
            if (!pictures.contains(extension))
                return Kind::Files;
            any = true;
        }
    }
    return any ? Kind::Pictures : Kind::Files;
}

QUrl FileDialogFolders::folderFor(Kind kind)
{
    const QUrl last = pickedFolders().value(int(kind));
    if (last.isValid() && QFileInfo(last.toLocalFile()).isDir())
        return last;
    QString folder = QDir::homePath();
    if (kind == Kind::Pictures) {
        const QString pictures =
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
            folder = pictures;
    }
    return QUrl::fromLocalFile(folder);
}

void FileDialogFolders::remember(Kind kind, const QUrl &chosen)
{
    if (!chosen.isLocalFile())
        return;
    const QFileInfo info(chosen.toLocalFile());
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    pickedFolders().insert(int(kind), QUrl::fromLocalFile(folder));
}

void FileDialogFolders::forget()
{
    pickedFolders().clear();
}

FileDialogs &FileDialogs::instance()
{
    static QuickFileDialogs quick;
    return g_fileDialogs ? *g_fileDialogs : quick;
}

void FileDialogs::setInstance(FileDialogs *dialogs)
{
    g_fileDialogs = dialogs;
}

QString FileDialogs::unavailableReason(QQmlEngine *engine)
{
    if (!engine)
        return QStringLiteral("no QML engine");
    // The engine caches the modules after the first look.
    QByteArray source;
    for (const QString &module : std::as_const(g_dialogModules))
        source += "import " + module.toUtf8() + '\n';
    source += "import QtQuick\nQtObject {}\n";
    QQmlComponent probe(engine);
    probe.setData(source, QUrl(QStringLiteral("qrc:/orvel/file-dialog-probe.qml")));
    if (probe.isReady())
        return {};
    QStringList errors;
    for (const QQmlError &error : probe.errors())
        errors << error.description();
    return errors.join(QStringLiteral("; "));
}

void FileDialogs::setDialogModules(QStringList modules)
{
    g_dialogModules = modules.isEmpty() ? kDialogModules : std::move(modules);
}

QCoro::Task<QStringList> QuickFileDialogs::openFiles(QString title, QStringList nameFilters)
{
    QCoro::Task<QList<QUrl>> dialog = runDialog(std::move(title), std::move(nameFilters), false, {});
    const QList<QUrl> urls = co_await std::move(dialog);
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    co_return paths;
}

QCoro::Task<std::optional<QString>> QuickFileDialogs::saveFile(QString title, QString suggestedName)
{
    QCoro::Task<QList<QUrl>> dialog = runDialog(std::move(title), {}, true, std::move(suggestedName));
    const QList<QUrl> urls = co_await std::move(dialog);
    if (urls.isEmpty() || !urls.first().isLocalFile())
        co_return std::nullopt;
    co_return urls.first().toLocalFile();
}

} // namespace orvel
