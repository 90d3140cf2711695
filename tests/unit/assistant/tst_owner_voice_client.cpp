#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// The settings page's owner-voice row and its recording sheet inside the whole client,
// reached by clicking, with a fake microphone.
class TstOwnerVoiceClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Holds a reference to m_standIn, so it must stay declared after it: members are built in
    // order and destroyed in reverse.
    ClientDriver m_ui{m_standIn};
    FakeClock m_devicesClock;
    FakeVoiceAudioDevices m_devices{m_devicesClock};

private slots:
    void initTestCase()
    {
        // Qt Quick Controls takes its style only before the first QML that imports it loads, so
        // this precedes any client start.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    // Runs after a failed test too, so singleton state cannot leak into the next one.
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void ownerVoiceRowAndSheet()
    {
        SignIn how;
        how.audioDevices = &m_devices;
        m_ui.startSignedIn(how);
        // A failed check inside a helper returns only from that helper, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        m_ui.tap(u"activity:/dashboard/settings"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/settings", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"ownerVoiceTile"_s), 15000);
        QQuickItem *subtitle = m_ui.find(u"ownerVoiceSubtitle"_s);
        QTRY_COMPARE_WITH_TIMEOUT(subtitle->property("text").toString(),
                                  u"Not enrolled — the assistant answers any voice", 15000);
        // The row in view for its picture.
        QQuickItem *tile = m_ui.find(u"ownerVoiceTile"_s);
        QQuickItem *flick = tile->parentItem();
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        // Leaves 200 units above the row, clamped at the top: a row at y 900 scrolls to 700, one
        // at 150 to 0.
        if (flick)
            flick->setProperty("contentY", std::max(0.0, tile->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF()).y() - 200));
        m_ui.screenshots(u"settings_owner_voice"_s);

        m_ui.tap(u"ownerVoiceTile"_s);
        m_ui.tap(u"enrollMic"_s);
        // The null test comes first because capture may be unset until recording starts.
        QTRY_VERIFY_WITH_TIMEOUT(m_devices.capture && m_devices.capture->isRunning(), 10000);
        QCOMPARE(m_devices.capture->format, (PcmFormat{16000, 1}));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"enrollCounter"_s), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.find(u"enrollCounter"_s)->property("text").toString(),
                                  u"1 / 20 сек", 5000);
        m_ui.screenshots(u"owner_voice_recording"_s);

        // Cancelling sends nothing; the row checks again.
        m_ui.tap(u"enrollCancel"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"ownerEnrollmentSheet"_s), 10000);
        QVERIFY(recorded(m_standIn, 0, u"/voice-gate/enroll"_s).empty());
        // At least two requests: one from before the sheet opened, another after cancelling.
        QTRY_VERIFY_WITH_TIMEOUT(recorded(m_standIn, 0, u"/voice-gate/owner-status"_s).size() >= 2, 10000);
    }
};

ORVEL_TEST(TstOwnerVoiceClient)

#include "tst_owner_voice_client.moc"
