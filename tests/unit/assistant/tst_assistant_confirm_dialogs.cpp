// The assistant's two confirmation dialogs, rendered light and dark: texts, plain-text details,
// the answer of each button, and no closing by a tap outside.

#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "features/assistant/presentation/tool_confirmation_kind.h"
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
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AssistantVoicePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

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
                         "    property int kind\n"
                         "    property string details\n"
                         "    property var answer: undefined\n"
                         "    Material.theme: AppColors.dark ? Material.Dark : Material.Light\n"
                         "    Binding { target: AppColors; property: 'dark'; value: root.dark }\n"
                         "    Rectangle { anchors.fill: parent; color: AppColors.background }\n"
                         "    CallConfirmationDialog {\n"
                         "        visible: !root.tool\n"
                         "        calleeName: root.callee\n"
                         "        onAnswered: (choice) => root.answer = choice\n"
                         "    }\n"
                         "    ToolConfirmationDialog {\n"
                         "        visible: root.tool\n"
                         "        kind: root.kind\n"
                         "        details: root.details\n"
                         "        onAnswered: (allowed) => root.answer = allowed\n"
                         "    }\n"
                         "}\n";

struct DialogView
{
    QQuickView view;
    DialogView(const QVariantMap &props)
    {
        installAppFonts();
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(560, 460);
        QQmlComponent component(view.engine());
        component.setData(kRoot, QUrl(QStringLiteral("qrc:/assistant_dialogs_test.qml")));
        if (!component.isReady())
            qWarning().noquote() << component.errorString();
        auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
        if (root)
            view.setContent(component.url(), &component, root);
        view.show();
    }
    bool ready(const QString &dialog)
    {
        return view.rootObject() && QTest::qWaitForWindowExposed(&view)
            && QTest::qWaitFor([] { return AppColors::instance().transitionProgress() == 1.0; })
            && QTest::qWaitFor([&] {
                   QObject *d = find(dialog);
                   return d && d->property("opened").toBool();
               });
    }
    QObject *find(const QString &name) { return findIn(view.contentItem(), name); }
    void click(const QString &name)
    {
        auto *target = qobject_cast<QQuickItem *>(find(name));
        QVERIFY(target);
        const QPointF c = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.toPoint());
    }
    QVariant answer() const { return view.rootObject()->property("answer"); }
};

} // namespace

class TstAssistantConfirmDialogs : public QObject
{
    Q_OBJECT
    Localization m_l10n;

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Localization::setInstance(&m_l10n);
        m_l10n.setLocaleName(QStringLiteral("en"));
    }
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
        DialogView v({{"dark", dark}, {"callee", "<b>Анна</b> Ли"}});
        QVERIFY(v.ready("callConfirmationDialog"));
        auto *callee = v.find("callConfirmationCallee");
        QCOMPARE(callee->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(callee->property("text").toString(), QStringLiteral("<b>Анна</b> Ли"));
        QVERIFY(v.view.grabWindow().save(
            artifactPath(QStringLiteral("assistant_call_confirm_%1.png").arg(dark ? "dark" : "light"))));
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(v.find("callConfirmationDialog")->property("opened").toBool());
        v.click(button);
        QTRY_COMPARE(v.answer(), QVariant(answer));
        QTRY_VERIFY(!v.find("callConfirmationDialog")->property("visible").toBool());
    }

    // The tool dialog's title follows the tool, its details stay plain text, and each button
    // (and Escape) answers.
    void toolDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answer");
        QTest::newRow("light mail allow") << false << int(ToolConfirmationKind::of("send_mail"))
                                          << "Send this e-mail?" << "toolConfirmationAllow" << true;
        QTest::newRow("dark agent cancel") << true << int(ToolConfirmationKind::of("agent_task"))
                                           << "Give this task to the agent?"
                                           << "toolConfirmationCancel" << false;
        QTest::newRow("light transcribe") << false
                                          << int(ToolConfirmationKind::of("transcribe_meeting"))
                                          << "Start a paid transcription?"
                                          << "toolConfirmationAllow" << true;
        QTest::newRow("dark delete refused") << true << int(ToolConfirmationKind::of("delete_contact"))
                                             << "Allow the assistant to do this?"
                                             << "toolConfirmationCancel" << false;
        // No button: Escape refuses, as Cancel does.
        QTest::newRow("dark escape refuses") << true << int(ToolConfirmationKind::of("send_message"))
                                             << "Allow the assistant to do this?" << "" << false;
    }
    void toolDialog()
    {
        QFETCH(bool, dark);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(bool, answer);
        const QString details = QStringLiteral("To: a@b.test\nSubject: <i>Report</i>");
        DialogView v({{"dark", dark}, {"tool", true}, {"kind", kind}, {"details", details}});
        QVERIFY(v.ready("toolConfirmationDialog"));
        QCOMPARE(v.find("toolConfirmationTitle")->property("text").toString(), title);
        auto *text = v.find("toolConfirmationDetails");
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text->property("text").toString(), details);
        QVERIFY(v.view.grabWindow().save(artifactPath(
            QStringLiteral("assistant_tool_confirm_%1_%2.png")
                .arg(dark ? "dark" : "light", QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')))));
        if (button.isEmpty()) {
            v.view.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&v.view));
            QTest::keyClick(&v.view, Qt::Key_Escape);
        } else {
            v.click(button);
        }
        QTRY_COMPARE(v.answer(), QVariant(answer));
        QTRY_VERIFY(!v.find("toolConfirmationDialog")->property("visible").toBool());
    }
};

ORVEL_TEST(TstAssistantConfirmDialogs)
#include "tst_assistant_confirm_dialogs.moc"
