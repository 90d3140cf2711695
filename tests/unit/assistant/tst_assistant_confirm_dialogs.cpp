// The assistant's two confirmation dialogs, rendered light and dark: texts, plain-text rows and
// framed quotes, a long body that scrolls with its bar in sight, the answer of each button and
// key, and no closing by a tap outside.

#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "core/utils/log_capture.h"
#include "l10n/localization.h"
#include "support/quick_find.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

// Loads a small QML scene holding both confirmation dialogs into a real window, drives it with
// synthetic mouse and key events, and reads the outcome back from the scene's root properties.
// Each test builds its own DialogView from initial properties, waits for ready(), then looks items
// up by name, since the dialogs are reached through QML properties rather than C++ types. A button
// or key makes the dialog emit its answer, a handler in the scene stores it on the root, and the
// test polls for it there. The localization and the theme colours are shared by the whole process,
// so the scene's dark property sets the colours for every view that exists at the time.
ORVEL_IMPORT_QML_PLUGIN(OrvelId_AssistantVoicePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The scene holds both dialogs, and the tool property picks which one is shown at the start. ask()
// sets title and rows before it opens the dialog, so the question opens with its own content. With
// askAgain set, the answer handler clears the flag first and so asks just one more time;
// Qt.callLater puts that opening off until the dialog's own answer handling has returned.
const QByteArray kRoot = "import QtQuick\n"
                         "import QtQuick.Controls\n"
                         "import QtQuick.Controls.Material\n"
                         "import OrvelId.Theme\n"
                         "import OrvelId.AssistantVoice\n"
                         "Item {\n"
                         "    id: root\n"
                         "    property bool dark: false\n"
                         "    property bool tool: false\n"
                         "    property string callee\n"
                         "    property string title\n"
                         "    property var rows: []\n"
                         "    property var answer: undefined\n"
                         "    property int answers: 0\n"
                         "    property bool askAgain: false\n"
                         "    function ask(title, rows) {\n"
                         "        root.title = title\n"
                         "        root.rows = rows\n"
                         "        toolDialog.open()\n"
                         "    }\n"
                         "    Material.theme: AppColors.dark ? Material.Dark : Material.Light\n"
                         "    Binding { target: AppColors; property: 'dark'; value: root.dark }\n"
                         "    Rectangle { anchors.fill: parent; color: AppColors.background }\n"
                         "    CallConfirmationDialog {\n"
                         "        visible: !root.tool\n"
                         "        calleeName: root.callee\n"
                         "        onAnswered: (choice) => root.answer = choice\n"
                         "    }\n"
                         "    ToolConfirmationDialog {\n"
                         "        id: toolDialog\n"
                         "        visible: root.tool\n"
                         "        title: root.title\n"
                         "        rows: root.rows\n"
                         "        onAnswered: (allowed) => {\n"
                         "            root.answer = allowed\n"
                         "            root.answers += 1\n"
                         "            if (root.askAgain) {\n"
                         "                root.askAgain = false\n"
                         "                Qt.callLater(() => toolDialog.open())\n"
                         "            }\n"
                         "        }\n"
                         "    }\n"
                         "}\n";

// Owns the window and its QML engine for one test and carries the helpers that find, click and
// measure items in it. A failed load leaves no root object, which ready() reports as false; the
// other helpers count on a ready view.
struct DialogView
{
    QQuickView view;
    DialogView(const QVariantMap &props)
    {
        installAppFonts();
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The root Item declares no size of its own, so it has to take the window's 560 by 460;
        // the dialogs are laid out within that.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(560, 460);
        QQmlComponent component(view.engine());
        // The QML comes from memory; the URL serves as its base address and as the name shown in
        // error messages.
        component.setData(kRoot, QUrl(QStringLiteral("qrc:/assistant_dialogs_test.qml")));
        if (!component.isReady())
            qWarning().noquote() << component.errorString();
        // Initial properties are set before the scene's bindings first run, so visible: root.tool
        // sees the wanted value at once and the other dialog does not open for a moment first.
        auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
        if (root)
            view.setContent(component.url(), &component, root);
        view.show();
    }
    bool ready(const QString &dialog)
    {
        // The steps run in order and stop at the first failure, so a missing root is never
        // searched. The colour transition must have reached 1.0, or a screenshot would catch
        // colours halfway between two themes. The dialog must then be both opened and answerable,
        // two states it can reach at different times.
        return view.rootObject() && QTest::qWaitForWindowExposed(&view)
            && QTest::qWaitFor([] { return AppColors::instance().transitionProgress() == 1.0; })
            && QTest::qWaitFor([&] {
                   QObject *d = find(dialog);
                   return d && d->property("opened").toBool() && d->property("answerable").toBool();
               });
    }
    // Starts at the window's content item because Qt Quick Controls shows popups in the window's
    // overlay, outside the root item.
    QObject *find(const QString &name) { return findIn(view.contentItem(), name); }
    void click(const QString &name)
    {
        // A failed check in here leaves just this helper: the test is marked as failed, but the
        // caller runs on after the click.
        auto *target = qobject_cast<QQuickItem *>(find(name));
        QVERIFY(target);
        // A question takes a click once it could be read, from a pointer moved to its button.
        QTRY_VERIFY(popupOf(target)->property("answerable").toBool());
        // The centre is taken in scene coordinates, which match the window's. The pointer first
        // goes one pixel below it, so that the click at the centre comes with a real movement.
        const QPointF c = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseMove(&view, c.toPoint() + QPoint(0, 1));
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.toPoint());
    }
    // Stays an invalid QVariant while the root's answer is undefined, so a refusal (false or 0)
    // can be told from no answer yet.
    QVariant answer() const { return view.rootObject()->property("answer"); }
    // Where each row's label, value and quote stand in the dialog's body, in row order.
    QList<QRectF> rowGeometry(int rows)
    {
        // Gives five rectangles per row, so part p of row i is at i * 5 + p: 0 the row, 1 the
        // label, 2 the value, 3 the quote's frame, 4 the quote's text.
        QList<QRectF> out;
        for (int i = 0; i < rows; ++i) {
            for (const char *part : {"toolConfirmationRow", "toolConfirmationLabel",
                                     "toolConfirmationValue", "toolConfirmationQuote",
                                     "toolConfirmationQuoteText"}) {
                auto *item = qobject_cast<QQuickItem *>(find(QString::fromLatin1(part) + QString::number(i)));
                // An item not created yet empties the whole result instead of shifting the later
                // entries; a polling caller simply tries again.
                if (!item)
                    return {};
                // A hidden part still takes its place, as a null rectangle, which keeps the i * 5
                // + p indexing valid.
                out << (item->isVisible() ? QRectF(item->mapToItem(view.contentItem(), QPointF(0, 0)),
                                                   item->size())
                                          : QRectF());
            }
        }
        return out;
    }
};

// A question of an event with invitees and a description: labels, a list, a quote.
QVariantList eventRows()
{
    // The keys label, text and quote are what the dialog reads from each row. The invitees cover a
    // list on several lines: Bob Demo twice and Carol make the 3 of the label.
    return {QVariantMap{{"label", "Title"}, {"text", "Budget review for the second quarter"}, {"quote", false}},
            QVariantMap{{"label", "Invited (3)"}, {"text", "Bob Demo ×2\nCarol"}, {"quote", false}},
            QVariantMap{{"label", "Description"},
                        {"text", "LEAK: private notes of the board, to be read before the meeting "
                                 "and kept to the people invited."},
                        {"quote", true}}};
}

} // namespace

// Holds the localization that the dialogs' texts come from; it is a member so that it outlives
// every view the tests create.
class TstAssistantConfirmDialogs : public QObject
{
    Q_OBJECT
    Localization m_l10n;

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded;
        // later calls have no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Localization::setInstance(&m_l10n);
        m_l10n.setLocaleName(QStringLiteral("en"));
    }
    // The registered pointer leads to a member of this object, so it is cleared before the object
    // goes away.
    void cleanupTestCase() { Localization::setInstance(nullptr); }

    // The call dialog shows the callee as plain text and answers 1 for call, 0 for cancel.
    void callDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("light call") << false << "callConfirmationCall" << 1;
        QTest::newRow("dark cancel") << true << "callConfirmationCancel" << 0;
    }
    void callDialog()
    {
        QFETCH(bool, dark);
        QFETCH(QString, button);
        QFETCH(int, answer);
        // The name carries markup and non-Latin letters: shown as rich text it would lose its tags
        // and turn bold, which the two comparisons below rule out.
        DialogView v({{"dark", dark}, {"callee", "<b>Анна</b> Ли"}});
        QVERIFY(v.ready("callConfirmationDialog"));
        auto *callee = v.find("callConfirmationCallee");
        QCOMPARE(callee->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(callee->property("text").toString(), QStringLiteral("<b>Анна</b> Ли"));
        QVERIFY(v.view.grabWindow().save(
            artifactPath(QStringLiteral("assistant_call_confirm_%1.png").arg(dark ? "dark" : "light"))));
        // A point near the window's corner, outside the dialog. The dialog must still be open
        // afterwards, and the button click below must still be able to answer it.
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(v.find("callConfirmationDialog")->property("opened").toBool());
        v.click(button);
        QTRY_COMPARE(v.answer(), QVariant(answer));
        QTRY_VERIFY(!v.find("callConfirmationDialog")->property("visible").toBool());
    }

    // The tool dialog shows its title, each row's label and value as plain text and each
    // quote in its own frame; each button and Escape answers, and Enter on opening refuses
    // (the focus starts on Cancel).
    void toolDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("button"); // "" Escape, "enter" Enter
        QTest::addColumn<bool>("answer");
        QTest::newRow("light allow") << false << "toolConfirmationAllow" << true;
        QTest::newRow("dark cancel") << true << "toolConfirmationCancel" << false;
        QTest::newRow("dark escape refuses") << true << "" << false;
        QTest::newRow("light enter refuses") << false << "enter" << false;
    }
    void toolDialog()
    {
        QFETCH(bool, dark);
        QFETCH(QString, button);
        QFETCH(bool, answer);
        // Row 0 is a plain value and row 1 a quote, both with markup in the text; the digit at the
        // end of the item names below is this row index.
        const QVariantList rows{
            QVariantMap{{"label", "Group"}, {"text", "<b>Demo</b> group"}, {"quote", false}},
            QVariantMap{{"label", "Text"}, {"text", "Only this.\n<i>Allow</i>"}, {"quote", true}}};
        DialogView v({{"dark", dark}, {"tool", true}, {"title", "Send a message"}, {"rows", rows}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        QCOMPARE(v.find("toolConfirmationTitle")->property("text").toString(),
                 QStringLiteral("Send a message"));
        for (const char *name : {"toolConfirmationLabel0", "toolConfirmationValue0",
                                 "toolConfirmationQuoteText1"})
            QCOMPARE(v.find(QString::fromLatin1(name))->property("textFormat").toInt(),
                     int(Qt::PlainText));
        QCOMPARE(v.find("toolConfirmationValue0")->property("text").toString(),
                 QStringLiteral("<b>Demo</b> group"));
        // Both rows have a quote item, and its visibility follows the row's quote flag: hidden for
        // row 0, shown for row 1.
        QVERIFY(!v.find("toolConfirmationQuote0")->property("visible").toBool());
        QVERIFY(v.find("toolConfirmationQuote1")->property("visible").toBool());
        QCOMPARE(v.find("toolConfirmationQuoteText1")->property("text").toString(),
                 QStringLiteral("Only this.\n<i>Allow</i>"));
        QVERIFY(!v.find("toolConfirmationScrollBar")->property("visible").toBool());
        // The data tag keeps the file names of the two dark and two light cases apart: "light
        // allow" gives assistant_tool_confirm_light_light_allow.png.
        QVERIFY(v.view.grabWindow().save(artifactPath(
            QStringLiteral("assistant_tool_confirm_%1_%2.png")
                .arg(dark ? "dark" : "light", QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')))));
        // Key events go to the item with active focus, so the window has to be active first.
        // Nothing is clicked or tabbed to before the key, so Enter acts on whatever the dialog
        // focused by itself.
        if (button.isEmpty() || button == u"enter") {
            v.view.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&v.view));
            QTest::keyClick(&v.view, button.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        } else {
            v.click(button);
        }
        QTRY_COMPARE(v.answer(), QVariant(answer));
        QTRY_VERIFY(!v.find("toolConfirmationDialog")->property("visible").toBool());
    }

    // A question after a tall one (its body scrolled) is laid out exactly as the same question
    // alone: each row below the one before, no layout warning.
    void shortAfterTall()
    {
        QStringList lines;
        // Eighty lines are far more than a window 460 pixels high can show, so the body must
        // scroll.
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("line %1 of a long text that wraps in the dialog").arg(i);
        const QVariantList tall{QVariantMap{{"label", "Group"}, {"text", "Demo group"}, {"quote", false}},
                                QVariantMap{{"label", "Text"}, {"text", lines.join(u'\n')}, {"quote", true}}};
        // Capturing starts before the view exists, so warnings from loading and from the first
        // layout count too.
        LogCapture log;
        DialogView v({{"tool", true}, {"title", "Send a message"}, {"rows", tall}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        QVERIFY(v.find("toolConfirmationScrollBar")->property("visible").toBool());
        v.click("toolConfirmationCancel");
        QTRY_VERIFY(!v.find("toolConfirmationDialog")->property("visible").toBool());
        // An untyped QML function takes its parameters as QVariant, so both arguments are wrapped
        // that way for the call to match.
        QMetaObject::invokeMethod(v.view.rootObject(), "ask",
                                  Q_ARG(QVariant, QStringLiteral("Add an event to the calendar")),
                                  Q_ARG(QVariant, eventRows()));
        QTRY_VERIFY(v.find("toolConfirmationDialog")->property("opened").toBool());
        QVERIFY(v.view.grabWindow().save(artifactPath(QStringLiteral("assistant_tool_confirm_after_tall.png"))));

        // The reference is a second window with an engine of its own, which has never shown the
        // tall question.
        DialogView alone({{"tool", true}, {"title", "Add an event to the calendar"}, {"rows", eventRows()}});
        QVERIFY(alone.ready("toolConfirmationDialog"));
        const QList<QRectF> expected = alone.rowGeometry(3);
        // 3 rows of 5 parts. Without this check, two empty lists from a missing item would compare
        // equal below.
        QCOMPARE(expected.size(), 15);
        // Polled, because the reused dialog may need a few more frames to settle into its new
        // layout.
        QTRY_COMPARE(v.rowGeometry(3), expected);
        // Rows stand one below the other, each text as wide as its row.
        for (int i = 0; i < 3; ++i) {
            // For row 2 this is entry 10, and its top is held against the bottom of entry 5, the
            // row before.
            const QRectF row = expected[i * 5];
            if (i > 0)
                QVERIFY(row.top() >= expected[(i - 1) * 5].bottom());
            // Covers label, value and quote frame. The quote's text, part 4, is left out, and
            // hidden parts are null and skipped.
            for (int part = 1; part < 4; ++part)
                if (!expected[i * 5 + part].isNull())
                    QCOMPARE(expected[i * 5 + part].width(), row.width());
        }
        // An equal contentY shows that no scroll position is left over from the tall question. A
        // property that an item lacks reads as an invalid QVariant in both views, so one list of
        // names serves both items.
        for (const char *name : {"toolConfirmationScrollBar", "toolConfirmationBody"})
            for (const char *property : {"visible", "height", "contentY"})
                QCOMPARE(v.find(QString::fromLatin1(name))->property(property),
                         alone.find(QString::fromLatin1(name))->property(property));
        // Any warning or worse fails the test, whichever view it came from; debug and info
        // messages are let through. On failure the whole log is printed.
        QVERIFY2(std::none_of(log.entries().cbegin(), log.entries().cend(),
                              [](const LogCapture::Entry &e) { return e.type != QtDebugMsg && e.type != QtInfoMsg; }),
                 qPrintable(log.messages().join(u'\n')));
    }

    // Each question starts on Cancel with its focus shown: the first, and every one after an
    // answer by key (Escape, Enter on Cancel) or by click, also one asked while the last is
    // still fading out. (It came back on the Cancel it had closed on, focused without the ring.)
    void askedAgainStartsOnCancelShown()
    {
        DialogView v({{"tool", true}, {"title", "Send a message"}, {"rows", eventRows()}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        v.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&v.view));
        auto *dialog = v.find("toolConfirmationDialog");
        auto *cancel = qobject_cast<QQuickItem *>(v.find("toolConfirmationCancel"));
        // The flag says whether to wait until the dialog is gone before asking again. The fourth
        // entry does not wait, so the question after it arrives while the dialog may still be
        // closing.
        const std::pair<const char *, bool> answers[] = {
            {"escape", true}, {"enter", true}, {"click", true}, {"escape", false}, {"escape", true}};
        for (const auto &[answer, closed] : answers) {
            // Active focus alone is not enough: visualFocus is true just for focus gained by
            // keyboard means such as Tab, and it is what draws the ring. The check comes at the
            // start of each pass, so it judges the question asked by the pass before. The answer's
            // name is printed on failure.
            QTRY_VERIFY2(dialog->property("opened").toBool() && cancel->hasActiveFocus() &&
                             cancel->property("visualFocus").toBool() &&
                             dialog->property("answerable").toBool(),
                         answer);
            if (qstrcmp(answer, "click") == 0)
                v.click("toolConfirmationCancel");
            else
                QTest::keyClick(&v.view, qstrcmp(answer, "enter") == 0 ? Qt::Key_Return : Qt::Key_Escape);
            QTRY_COMPARE(v.answer(), QVariant(false));
            if (closed)
                QTRY_VERIFY(!dialog->property("visible").toBool());
            // Back to undefined, or the false of this pass would satisfy the comparison in the
            // next one before anything was answered.
            v.view.rootObject()->setProperty("answer", QVariant());
            QMetaObject::invokeMethod(v.view.rootObject(), "ask",
                                      Q_ARG(QVariant, QStringLiteral("Add an event to the calendar")),
                                      Q_ARG(QVariant, eventRows()));
        }
        // The question asked in the last pass has no further pass to check it, so it is checked
        // here.
        QTRY_VERIFY(dialog->property("opened").toBool() && cancel->hasActiveFocus() &&
                    cancel->property("visualFocus").toBool());
    }

    // A double click whose second press lands on the next question answers nothing: one answer
    // of the model with two writing calls asks twice in the same place, and the second click
    // (90 to 400 ms later) allowed the second unread. Once it could be read, a click of a pointer
    // that moved answers it.
    void doubleClickAnswersOneQuestion_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("90 ms") << 90;
        QTest::newRow("400 ms") << 400;
    }
    void doubleClickAnswersOneQuestion()
    {
        QFETCH(int, gapMs);
        DialogView v({{"tool", true}, {"title", "Send a message"}, {"rows", eventRows()}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        QObject *root = v.view.rootObject();
        QObject *dialog = v.find("toolConfirmationDialog");
        // Makes the scene's answer handler open the dialog once more after the first answer, as a
        // second question in the same place.
        root->setProperty("askAgain", true);
        auto *allow = qobject_cast<QQuickItem *>(v.find("toolConfirmationAllow"));
        // Both clicks of the pair use this same point, so the pointer does not move between them.
        const QPoint at = allow->mapToScene(QPointF(allow->width() / 2, allow->height() / 2)).toPoint();
        QTest::mouseMove(&v.view, at);
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, at);
        QCOMPARE(root->property("answers").toInt(), 1);
        // Waiting runs the event loop, which lets the put-off second question open before the
        // second press.
        QTest::qWait(gapMs); // the double click's gap
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, at);
        // Once the second question takes answers, a count still at 1 shows that the second press
        // was dropped and not just handled late.
        QTRY_VERIFY(dialog->property("answerable").toBool());
        QCOMPARE(root->property("answers").toInt(), 1);
        QVERIFY(dialog->property("visible").toBool());
        // Read, and pressed with a pointer that moved: the answer counts.
        QTest::mouseMove(&v.view, at + QPoint(3, 0));
        // Three pixels to the side is still on the button but counts as a movement. The count goes
        // from 1 to 2, and as askAgain was cleared by the first answer, no third question follows.
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, at + QPoint(3, 0));
        QTRY_COMPARE(root->property("answers").toInt(), 2);
    }

    // A quote longer than the window scrolls inside the dialog with its bar in sight, from
    // the keyboard too; the buttons stay on screen.
    void longQuoteScrolls()
    {
        QStringList lines;
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("line %1").arg(i);
        // A single quoted row, so the height that has to scroll comes from the quote alone.
        const QVariantList rows{QVariantMap{{"label", "Text"}, {"text", lines.join(u'\n')}, {"quote", true}}};
        DialogView v({{"tool", true}, {"title", "Send a message"}, {"rows", rows}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        auto *body = qobject_cast<QQuickItem *>(v.find("toolConfirmationBody"));
        QVERIFY(v.find("toolConfirmationScrollBar")->property("visible").toBool());
        // The content is higher than the part in sight, so there really is something to scroll.
        QVERIFY(body->property("contentHeight").toReal() > body->height());
        auto *allow = qobject_cast<QQuickItem *>(v.find("toolConfirmationAllow"));
        // The button's lower right corner in window coordinates; its y within the window's height
        // means the long text has not pushed the buttons off the bottom.
        const QPointF corner = allow->mapToScene(QPointF(allow->width(), allow->height()));
        QVERIFY(corner.y() <= v.view.height());
        QVERIFY(v.view.grabWindow().save(artifactPath(QStringLiteral("assistant_tool_confirm_long.png"))));
        v.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&v.view));
        QCOMPARE(body->property("contentY").toReal(), 0.0);
        // The body is not clicked first, so Page Down has to scroll it from the focus the dialog
        // opened with. The start at 0 was checked above, which makes any positive contentY the
        // work of this key.
        QTest::keyClick(&v.view, Qt::Key_PageDown);
        QTRY_VERIFY(body->property("contentY").toReal() > 0.0);
        // The button must still answer after the body has scrolled.
        v.click("toolConfirmationCancel");
        QTRY_COMPARE(v.answer(), QVariant(false));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output is
// included after it.
ORVEL_TEST(TstAssistantConfirmDialogs)
#include "tst_assistant_confirm_dialogs.moc"
