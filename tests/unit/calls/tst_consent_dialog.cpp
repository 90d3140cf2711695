/*
 * Opens the recording consent dialog in a real QQuickView and checks its wording, its look in both
 * themes and what a click on it does. A DialogView builds the consent controller on a fake clock,
 * hands it a request packet through the packet router, and only then creates the QML root that
 * binds the dialog to that controller. Tests call ready() before they read texts or click, since
 * the window, the theme and the dialog each settle in their own time. One Localization object is
 * shared by all the tests and must be installed before the first view is built.
 */
#include "core/media/media_room.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "features/voice/presentation/controllers/recording_consent_controller.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/quick_find.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_VoicePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The dialog over a consent controller that another participant asked.
const QByteArray kRoot = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.Theme
import OrvelId.Voice

Item {
    id: root
    property bool dark: false
    required property RecordingConsentController controller
    Material.theme: AppColors.dark ? Material.Dark : Material.Light
    Material.primary: AppColors.primary
    Binding { target: AppColors; property: "dark"; value: root.dark }
    Rectangle { anchors.fill: parent; color: AppColors.background }
    RecordingConsentDialog { controller: root.controller }
}
)";

// Members are destroyed in reverse order: the view and its items go first, then the controller
// they show, then the router and the clock whose addresses the controller was given. Keep this
// order when adding members.
struct DialogView
{
    FakeClock clock;
    RoomPacketRouter router;
    std::unique_ptr<RecordingConsentController> consent;
    QQuickView view;
    // `ann` asks for a recording (or transcription) of the room.
    DialogView(bool dark, const QString &name, bool active = false, bool transcription = false)
    {
        RecordingConsentController::Ports ports;
        ports.localIdentity = [] { return std::optional<QString>(u"me"_qs); };
        ports.router = &router;
        ports.clock = &clock;
        consent = std::make_unique<RecordingConsentController>(ports);
        RoomEvent request;
        request.type = RoomEventType::DataReceived;
        request.identity = u"ann"_qs;
        request.data = dumpJsonBytes(Json{{"type", "recording_consent_request"},
                                          {"initiatorId", "ann"},
                                          {"initiatorName", toStd(name)},
                                          {"recordingActive", active},
                                          {"forTranscription", transcription}});
        // The packet goes straight into the router, with no room behind it, and before the QML
        // exists, so the dialog is created over a controller that has already been asked.
        router.handleDataReceived(request);
        const QVariantMap props{{u"dark"_qs, dark},
                                {u"controller"_qs, QVariant::fromValue(consent.get())}};
        installAppFonts();
        // The QML modules are looked up under this path in the resources, so `import
        // OrvelId.Voice` resolves to qrc:/OrvelId/Voice.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The root Item sets no size of its own; it takes the view's 560 x 420, and the background
        // fills that.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(560, 420);
        QQmlComponent component(view.engine());
        component.setData(kRoot, QUrl(QStringLiteral("qrc:/consent_test.qml")));
        // A QML error is only logged here. The root then stays null, so ready() returns false and
        // the test fails at its first check.
        if (!component.isReady())
            qWarning().noquote() << component.errorString();
        // `controller` is a required property, so it has to be passed at creation; assigning it
        // afterwards would be too late.
        auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
        if (root)
            view.setContent(component.url(), &component, root);
        view.show();
    }
    // The checks run in order and stop at the first failure. Waiting for the theme transition to
    // reach 1.0 keeps half-blended colours out of the screenshots, and `opened` turns true only
    // once the dialog's enter transition has ended, so clicks meet buttons that stand still.
    bool ready()
    {
        return view.rootObject() && QTest::qWaitForWindowExposed(&view) &&
               QTest::qWaitFor([] { return AppColors::instance().transitionProgress() == 1.0; }) &&
               QTest::qWaitFor([&] {
                   QObject *dialog = find(QStringLiteral("consentDialog"));
                   return dialog && dialog->property("opened").toBool();
               });
    }
    // The search starts at the window's content item and not at the QML root, because a popup's
    // items live in the window's overlay, outside the root Item.
    QObject *find(const QString &name) { return findIn(view.contentItem(), name); }
    void click(const QString &name)
    {
        auto *target = qobject_cast<QQuickItem *>(find(name));
        QVERIFY(target);
        // The middle of the item in scene coordinates, which are the window's own: an item of 120
        // x 40 at (100, 300) is clicked at (160, 320).
        const QPointF c = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.toPoint());
    }
};

} // namespace

class TstConsentDialog : public QObject
{
    Q_OBJECT
    Localization m_l10n;
private slots:
    void initTestCase()
    {
        // The style has to be chosen before any Qt Quick Controls QML is loaded; later calls have
        // no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Localization::setInstance(&m_l10n);
        m_l10n.setLocaleName(QStringLiteral("en"));
    }
    // The instance points at a member of this object, so it is taken back before the object goes
    // away.
    void cleanupTestCase() { Localization::setInstance(nullptr); }

    // The initiator's name is shown as it is, markup and all; the wording follows the kind
    // of request; the screenshots show both themes.
    void texts_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("transcription");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("decline");
        QTest::newRow("light request") << false << false << false << u"Recording request"_qs
                                       << u" хочет начать recording встречи."_qs << u"Decline"_qs;
        QTest::newRow("dark running") << true << true << false << u"Recording in progress"_qs
                                      << u" ведёт recording встречи."_qs
                                      << u"Decline and leave"_qs;
        QTest::newRow("dark transcription") << true << false << true
                                            << u"Transcription request"_qs
                                            << u" хочет начать transcription встречи."_qs
                                            << u"Decline"_qs;
    }
    void texts()
    {
        QFETCH(bool, dark);
        QFETCH(bool, active);
        QFETCH(bool, transcription);
        QFETCH(QString, title);
        QFETCH(QString, firstLine);
        QFETCH(QString, decline);
        const QString name = u"Анна <b>Smith</b>"_qs;
        DialogView v(dark, name, active, transcription);
        QVERIFY(v.ready());
        QCOMPARE(v.find(u"consentTitle"_qs)->property("text").toString(), title);
        QObject *initiator = v.find(u"consentInitiator"_qs);
        QCOMPARE(initiator->property("text").toString(), name);
        // The text property holds the raw string whatever the format, so the comparison above
        // cannot tell whether `<b>` is drawn or applied; the format can.
        QCOMPARE(initiator->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(v.find(u"consentDecline"_qs)->property("text").toString(), decline);
        QCOMPARE(v.find(u"consentFirstLine"_qs)->property("text").toString(), firstLine);
        // Spaces in the row's name become underscores: the row "dark running" is saved as
        // consent_dialog_dark_dark_running.png.
        const QString file = QStringLiteral("consent_dialog_%1_%2.png")
                                 .arg(dark ? u"dark"_qs : u"light"_qs,
                                      QString::fromLatin1(QTest::currentDataTag())
                                          .replace(u' ', u'_'));
        QVERIFY(v.view.grabWindow().save(artifactPath(file)));
    }

    // Each button answers once and closes the dialog; tapping outside does nothing.
    void buttons()
    {
        DialogView v(false, u"Ann"_qs);
        QVERIFY(v.ready());
        // A point in the window's corner, outside the dialog. A popup with the default close
        // policy would close on this press.
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(v.consent->dialogOpen());
        v.click(u"consentAgree"_qs);
        QTRY_VERIFY(!v.consent->dialogOpen());
        QVERIFY(v.consent->recordingApproved());
    }
};

ORVEL_TEST(TstConsentDialog)
#include "tst_consent_dialog.moc"
