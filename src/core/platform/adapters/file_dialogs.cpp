#include "file_dialogs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlError>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

FileDialogs *g_fileDialogs = nullptr;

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

// Shows a QtQuick.Dialogs FileDialog and answers its chosen URLs (empty when rejected).
QCoro::Task<QList<QUrl>> runDialog(QString title, QStringList filters, bool save,
                                   QString suggestedName)
{
    QQmlEngine *engine = nullptr;
    QQuickWindow *window = mainWindow(&engine);
    if (!window)
        throw FileDialogUnavailable("no window to show it over");
    if (const QString reason = FileDialogs::unavailableReason(engine); !reason.isEmpty())
        throw FileDialogUnavailable(reason.toStdString());
    QQmlComponent component(engine);
    component.setData("import QtQuick.Dialogs\nFileDialog {}\n", QUrl());
    QPointer<QObject> dialog = component.create();
    if (!dialog)
        co_return {};
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(window));
    dialog->setProperty("title", title);
    // FileDialog.OpenFiles = 1, SaveFile = 2.
    dialog->setProperty("fileMode", save ? 2 : 1);
    if (!filters.isEmpty())
        dialog->setProperty("nameFilters", filters);
    if (save && !suggestedName.isEmpty())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(suggestedName));
    // Children that go when the dialog answers (or with the dialog): `done` on either answer,
    // `onAccept` only when accepted. Both deletions are posted by the same signal in this order,
    // so `onAccept` is gone before `done` is. (The dialog's own result is not set by every
    // implementation.)
    auto *onAccept = new QObject(dialog);
    auto *done = new QObject(dialog);
    QPointer<QObject> acceptWatch(onAccept);
    QObject::connect(dialog.data(), SIGNAL(accepted()), onAccept, SLOT(deleteLater()));
    QObject::connect(dialog.data(), SIGNAL(accepted()), done, SLOT(deleteLater()));
    QObject::connect(dialog.data(), SIGNAL(rejected()), done, SLOT(deleteLater()));
    QMetaObject::invokeMethod(dialog.data(), "open");
    co_await qCoro(done, &QObject::destroyed);
    if (!dialog)
        co_return {};
    const bool wasAccepted = !acceptWatch;
    QList<QUrl> urls;
    if (wasAccepted) {
        if (save)
            urls << dialog->property("selectedFile").toUrl();
        else
            urls = dialog->property("selectedFiles").value<QList<QUrl>>();
        // Qt's own dialog chooses one file only and may leave the list empty.
        if (urls.isEmpty() && !save)
            urls << dialog->property("selectedFile").toUrl();
    }
    dialog->deleteLater();
    co_return urls;
}

} // namespace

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
    // What Qt's own file dialog imports; the engine caches the modules after the first look.
    QQmlComponent probe(engine);
    probe.setData("import QtQuick.Dialogs\nimport QtQuick.Dialogs.quickimpl\n"
                  "import Qt.labs.folderlistmodel\nimport QtQuick\nQtObject {}\n",
                  QUrl(QStringLiteral("qrc:/orvel/file-dialog-probe.qml")));
    if (probe.isReady())
        return {};
    QStringList errors;
    for (const QQmlError &error : probe.errors())
        errors << error.description();
    return errors.join(QStringLiteral("; "));
}

QCoro::Task<QStringList> QuickFileDialogs::openFiles(QString title, QStringList nameFilters)
{
    const QList<QUrl> urls = co_await runDialog(title, nameFilters, false, QString());
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    co_return paths;
}

QCoro::Task<std::optional<QString>> QuickFileDialogs::saveFile(QString title, QString suggestedName)
{
    const QList<QUrl> urls = co_await runDialog(title, {}, true, suggestedName);
    if (urls.isEmpty() || !urls.first().isLocalFile())
        co_return std::nullopt;
    co_return urls.first().toLocalFile();
}

} // namespace orvel
