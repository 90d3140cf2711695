// One press does one thing, and nothing typed is lost: a question takes only an answer given
// after it could be read, a row that moved under a still pointer takes no press meant for the
// one before it, and what is typed while a sheet or dialog comes in lands in its field.

#include "qml/keyboard_focus.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "view_test_support.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel::test;

namespace {

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A key as the window system sends it while it is held down: a repeat.
void heldKey(QWindow *window, Qt::Key key)
{
    qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
    QCoreApplication::processEvents();
}

} // namespace

class TstOnePress : public QObject
{
    Q_OBJECT
private slots:
    // A question answers only a fresh press once it could be read: the second click of a double
    // click at once or a click of a pointer that never moved, Enter at once and a key held from
    // before (repeating) answer nothing; a moved pointer's click or a new Enter once it is
    // readable does.
    void questionTakesOnlyAFreshAnswer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answered");
        QTest::newRow("click at once") << "click now" << false;
        QTest::newRow("still pointer, later") << "click still" << false;
        QTest::newRow("moved pointer, later") << "click moved" << true;
        QTest::newRow("enter at once") << "enter now" << false;
        QTest::newRow("held enter, later") << "enter held" << false;
        QTest::newRow("enter, later") << "enter" << true;
    }
    void questionTakesOnlyAFreshAnswer()
    {
        QFETCH(QString, how);
        QFETCH(bool, answered);
        auto view = showQml(R"(Item {
            ConfirmDialog { objectName: "question"; text: "Delete?"; confirmText: "Delete"
                            destructive: false } })",
                            {480, 360});
        QVERIFY(view);
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QObject *dialog = findIn(view->rootObject(), QStringLiteral("question"));
        QSignalSpy accepted(dialog, SIGNAL(accepted()));
        auto *accept = qobject_cast<QQuickItem *>(findIn(dialog, QStringLiteral("confirmAccept")));
        QVERIFY(accept);
        // The pointer rests where the question's button will be (the first click of a double
        // click opened it).
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool() && accept->hasActiveFocus());
        const QPoint at = centreOf(accept);
        QTest::mouseMove(view.get(), at);
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool() && accept->hasActiveFocus());
        QVERIFY(!dialog->property("answerable").toBool());
        if (!how.endsWith(u"now"))
            QTRY_VERIFY(dialog->property("answerable").toBool());
        if (how.startsWith(u"click")) {
            const QPoint to = how.endsWith(u"moved") ? at + QPoint(4, 0) : at;
            QTest::mouseMove(view.get(), to);
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, to);
        } else if (how == u"enter held") {
            heldKey(view.get(), Qt::Key_Return);
        } else {
            QTest::keyClick(view.get(), Qt::Key_Return);
        }
        QCOMPARE(accepted.count(), answered ? 1 : 0);
        QTRY_COMPARE(dialog->property("visible").toBool(), !answered);
    }

    // A row that moved under a still pointer takes no press meant for the row before it: the
    // second click of a double click on a request's ✓ accepted the next request too. Once the
    // pointer moves or the double-click interval is over, a press acts; keys act at once.
    void rowsMovedUnderAStillPointer_data()
    {
        QTest::addColumn<QString>("then"); // after the first click removed its row
        QTest::addColumn<int>("acted");
        QTest::newRow("second click at once") << "click" << 1;
        QTest::newRow("pointer moved") << "move" << 2;
        QTest::newRow("interval over") << "wait" << 2;
        QTest::newRow("key on the row") << "key" << 2;
    }
    void rowsMovedUnderAStillPointer()
    {
        QFETCH(QString, then);
        QFETCH(int, acted);
        auto view = showQml(R"(Item {
            id: root
            property int acted: 0
            property int interval: -1
            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                model: ListModel { ListElement { n: 0 } ListElement { n: 1 } ListElement { n: 2 } }
                onCountChanged: guard.arm()
                PressGuard { id: guard; objectName: "guard"; item: list; interval: root.interval }
                delegate: TapArea {
                    required property int index
                    objectName: "row" + index
                    width: list.width
                    height: 40
                    onActivated: { root.acted += 1; list.model.remove(index) }
                }
            } })");
        QVERIFY(view);
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QObject *root = view->rootObject();
        QObject *guard = findIn(root, QStringLiteral("guard"));
        auto *first = qobject_cast<QQuickItem *>(findIn(root, QStringLiteral("row0")));
        QVERIFY(first);
        const QPoint at = centreOf(first);
        QTest::mouseMove(view.get(), at);
        // The rows came under the pointer as the list filled: they settle first.
        QTRY_VERIFY(guard->property("settled").toBool());
        // Rows held back far longer than the test takes, but where the interval is waited for.
        if (then != u"wait")
            root->setProperty("interval", 600000);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        QCOMPARE(root->property("acted").toInt(), 1);
        // The list has taken the row away: the next one moved up under the pointer.
        QVERIFY(frameDrawn(view.get()));
        QTRY_COMPARE(findIn(root, QStringLiteral("list"))->property("count").toInt(), 2);
        QVERIFY(then == u"wait" || !guard->property("settled").toBool());
        if (then == u"click") {
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        } else if (then == u"move") {
            QTest::mouseMove(view.get(), at + QPoint(5, 0));
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, at + QPoint(5, 0));
        } else if (then == u"wait") {
            QTRY_VERIFY(guard->property("settled").toBool());
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        } else {
            auto *row = qobject_cast<QQuickItem *>(findIn(root, QStringLiteral("row1")));
            row->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(view.get(), Qt::Key_Return);
        }
        QCOMPARE(root->property("acted").toInt(), acted);
    }

    // What is typed while a sheet or dialog comes in lands in the field it gives the keys to,
    // whole and in order ("demo-pass" arrived as "ss"); in a sheet without a field it acts on
    // nothing; Escape still closes it at once.
    void typedWhileOpening_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field"); // "" for none
        QTest::newRow("dialog field") << QByteArray(R"(RoomPasswordDialog { objectName: "popup" })")
                                      << "abcdefghij" << "roomPasswordField";
        QTest::newRow("sheet field made as it opens") << QByteArray(R"(AppBottomSheet {
                objectName: "popup"
                property Item made: null
                Item { id: holder; implicitHeight: 60; width: 300 }
                Component { id: form; TextField { objectName: "sheetField"; width: 300 } }
                onAboutToShow: if (!made) made = form.createObject(holder)
                onOpened: made.forceActiveFocus() })")
                                                      << "abcdefghij" << "sheetField";
        QTest::newRow("sheet without a field") << QByteArray(R"(AppBottomSheet {
                id: sheet
                objectName: "popup"
                property int pressed: 0
                Button { objectName: "sheetButton"; text: "Act"; onClicked: sheet.pressed += 1 } })")
                                               << "x\r " << "";
        QTest::newRow("escape while opening") << QByteArray(R"(AppBottomSheet {
                objectName: "popup"
                TextField { id: sheetField; objectName: "sheetField"; width: 300 }
                onOpened: sheetField.forceActiveFocus() })")
                                              << "ab\x1b" << "sheetField";
    }
    void typedWhileOpening()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        auto view = showQml("Item {\n" + qml + "\n}", {480, 480});
        QVERIFY(view);
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QObject *popup = findIn(view->rootObject(), QStringLiteral("popup"));
        QVERIFY(popup);
        // Opened from the keyboard: the keys start on its first control, with the ring.
        orvel::KeyboardFocus::instance().setKeyboard(true);
        const auto mouse = qScopeGuard([] { orvel::KeyboardFocus::instance().setKeyboard(false); });
        for (int round = 0; round < 2; ++round) {
            QMetaObject::invokeMethod(popup, "open");
            QVERIFY(!popup->property("opened").toBool());
            const bool escape = typed.endsWith(u'\x1b');
            for (const QChar c : typed) {
                if (c == u'\x1b')
                    QTest::keyClick(view.get(), Qt::Key_Escape);
                else if (c == u'\r')
                    QTest::keyClick(view.get(), Qt::Key_Return);
                else
                    QTest::keyClick(view.get(), c.toLatin1());
            }
            if (escape) {
                QTRY_VERIFY(!popup->property("visible").toBool());
                return;
            }
            QTRY_VERIFY(popup->property("opened").toBool());
            if (field.isEmpty()) {
                QTRY_VERIFY(focusPlaced(view.get()));
                QCOMPARE(popup->property("pressed").toInt(), 0);
            } else {
                auto *input = qobject_cast<QQuickItem *>(findIn(popup, field));
                QVERIFY(input);
                QTRY_COMPARE(input->property("text").toString(), typed);
                QVERIFY(input->hasActiveFocus());
                input->setProperty("text", QString());
            }
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
    }
};

ORVEL_TEST(TstOnePress)

#include "tst_one_press.moc"
