#include "features/voice/domain/room_bots.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstRoomBots : public QObject
{
    Q_OBJECT

private slots:
    // Each rule takes its own set of the reserved identities: a bot moved into the wrong set
    // keeps a room "occupied", ends a call early, asks a bot for consent or draws the
    // translator.
    void eachRuleTakesItsOwnSet_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("person");
        QTest::addColumn<bool>("stopsRingback");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("linePeer");
        QTest::newRow("user") << u"u-1"_qs << true << true << true << true;
        QTest::newRow("user with suffix") << u"u-1#phone"_qs << true << true << true << true;
        QTest::newRow("assistant") << u"ai-assistant"_qs << false << false << true << false;
        QTest::newRow("recorder") << u"meeting-recorder"_qs << false << true << true << false;
        QTest::newRow("translator") << u"voice-translator"_qs << false << true << false << false;
        QTest::newRow("hold music") << u"hold-music"_qs << true << true << false << false;
        // Identities are compared exactly: a person may not pass as a bot by case.
        QTest::newRow("other case") << u"AI-Assistant"_qs << true << true << true << true;
    }
    void eachRuleTakesItsOwnSet()
    {
        QFETCH(QString, identity);
        QFETCH(bool, person);
        QFETCH(bool, stopsRingback);
        QFETCH(bool, shown);
        QFETCH(bool, linePeer);
        QCOMPARE(roombots::isPerson(identity), person);
        QCOMPARE(roombots::stopsRingback(identity), stopsRingback);
        QCOMPARE(roombots::isShownInCall(identity), shown);
        QCOMPARE(roombots::countsAsLinePeer(identity), linePeer);
    }
};

ORVEL_TEST(TstRoomBots)
#include "tst_room_bots.moc"
