#include "file_dialogs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlError>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

FileDialogs *g_fileDialogs = nullptr;

// The engine and window of the application's main view.
QQuickWindow *mainWindow(QQmlEngine **engine)
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (!quick)
            continue;
        if (QQmlEngine *e = qmlEngine(quick)) {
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
        co_return {};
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
    // A child that goes when the dialog answers (or with the dialog).
    auto *relay = new QObject(dialog);
    QObject::connect(dialog.data(), SIGNAL(accepted()), relay, SLOT(deleteLater()));
    QObject::connect(dialog.data(), SIGNAL(rejected()), relay, SLOT(deleteLater()));
    QMetaObject::invokeMethod(dialog.data(), "open");
    co_await qCoro(relay, &QObject::destroyed);
    if (!dialog)
        co_return {};
    // Dialog.Accepted = 1.
    const bool wasAccepted = dialog->property("result").toInt() == 1;
    QList<QUrl> urls;
    if (wasAccepted) {
        if (save)
            urls << dialog->property("selectedFile").toUrl();
        else
            urls = dialog->property("selectedFiles").value<QList<QUrl>>();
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
