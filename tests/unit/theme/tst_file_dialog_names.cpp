#include "qml/qt_file_dialog_names.h"
#include "support/qml_plugin_import.h"
#include "support/test_registry.h"
#include "view_test_support.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

using namespace orvel;
using namespace orvel::qtfiledialog;
using namespace Qt::StringLiterals;

namespace {

bool hasProperty(const QObject *object, const char *name)
{
    return object->metaObject()->indexOfProperty(name) >= 0;
}

// The first item at or below `root` for which `match` holds, children in order.
template <typename Match>
QQuickItem *firstItem(QQuickItem *root, const Match &match)
{
    if (!root)
        return nullptr;
    if (match(root))
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = firstItem(child, match))
            return found;
    return nullptr;
}

// Whether `object` answers to a name of kReached; why not, otherwise.
QString missing(const QObject *object, const Name &name)
{
    if (!object)
        return u"its part of the dialog was not found"_s;
    switch (name.kind) {
    case Kind::Class:
        return object->inherits(name.name) ? QString()
                                           : u"it is a "_s +
                                                 QString::fromLatin1(object->metaObject()->className());
    case Kind::ObjectName:
        return object->objectName() == QLatin1StringView(name.name)
                   ? QString()
                   : u"it is named \""_s + object->objectName() + u'"';
    case Kind::Property:
        return hasProperty(object, name.name) ? QString() : u"no such property"_s;
    case Kind::Member:
        return member(object, name.name).isValid() ? QString() : u"no such signal or method"_s;
    case Kind::Role: {
        const auto *model = qobject_cast<const QAbstractItemModel *>(object);
        return model && model->roleNames().values().contains(name.name) ? QString()
                                                                         : u"no such role"_s;
    }
    case Kind::EnumKey: {
        const QList<QByteArray> parts = QByteArray(name.name).split(':');
        const QMetaObject *meta = object->metaObject();
        const QMetaEnum e = meta->enumerator(meta->indexOfEnumerator(parts.first()));
        bool ok = false;
        const int value = e.isValid() ? e.keyToValue(parts.last(), &ok) : -1;
        return ok && value == name.value ? QString()
                                         : u"its value is "_s + (ok ? QString::number(value)
                                                                    : u"missing"_s);
    }
    }
    return u"unknown kind"_s;
}

} // namespace

// Qt's own file dialog is private to Qt; the adapter reaches into it by name. Each name it
// uses must be found on the part of the dialog Qt opens here, so that a Qt whose dialog
// changed fails in CI, not in a user's hands.
class TstFileDialogNames : public QObject
{
    Q_OBJECT

private slots:
    // A name the adapter reaches that Qt's dialog no longer has (renamed, moved, retyped).
    void everyNameTheAdapterReachesIsOnQtsDialog()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(u"minutes.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        auto view = test::showQml(
            "import QtQuick.Dialogs\nItem { FileDialog { objectName: \"dialog\"; fileMode: FileDialog.SaveFile\n"
            "acceptLabel: \"Take\" } }",
            {900, 700});
        QVERIFY(view);
        auto *dialog = view->rootObject()->findChild<QObject *>(u"dialog"_s);
        QVERIFY(dialog);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
        // Made before the view took it, the dialog has no window yet; a page's has its own.
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(view.get()));
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));

        // Qt's dialog is the popup over the window that shows a folder; its parts are found
        // through Qt's public QML names, so that each private one is checked, not relied on.
        QObject *impl = nullptr;

        QVERIFY(QTest::qWaitFor([&] {
            const QList<QObject *> children =
                view->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
            for (QObject *child : children)
                if (hasProperty(child, "currentFolder") && child->property("visible").toBool())
                    impl = child;
            return impl != nullptr;
        }));
        auto *content = impl->property("contentItem").value<QQuickItem *>();
        QQuickItem *list = firstItem(content, [](QQuickItem *item) {
            return hasProperty(item, "currentIndex") && hasProperty(item, "delegate");
        });
        QVERIFY(list);
        QTRY_VERIFY(list->property("count").toInt() > 0);
        list->setProperty("currentIndex", 0);
        QQuickItem *row = list->property("currentItem").value<QQuickItem *>();
        QQuickItem *frame = content ? content->parentItem() : nullptr;
        QQuickItem *nameField = firstItem(frame, [](QQuickItem *item) {
            return item->objectName() == QLatin1StringView(kNameFieldObject);
        });
        QQuickItem *button = firstItem(frame, [](QQuickItem *item) {
            return item->isVisible() && item->property("text").toString() == u"Take";
        });

        QObject *files = list->property("model").value<QObject *>();
        const auto partOf = [&](Part part) -> const QObject * {
            switch (part) {
            case Part::Dialog: return dialog;
            case Part::Impl: return impl;
            case Part::List: return list;
            case Part::Files: return files;
            case Part::Row: return row;
            case Part::NameField: return nameField;
            case Part::Button: return button;
            }
            return nullptr;
        };
        QStringList gone;
        for (const Name &name : kReached) {
            const QString why = missing(partOf(name.part), name);
            if (!why.isEmpty())
                gone << QString::fromLatin1(name.name) + u" ("_s + why + u')';
        }
        QVERIFY2(gone.isEmpty(),
                 qPrintable(u"Qt's file dialog lacks what FileDialogAdapter reaches: "_s +
                            gone.join(u"; ")));
        QMetaObject::invokeMethod(dialog, "close");
    }
};

ORVEL_TEST(TstFileDialogNames)
#include "tst_file_dialog_names.moc"
