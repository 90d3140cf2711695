#include "core/utils/iso_date_time.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

class TstStartupProcess : public QObject
{
    Q_OBJECT
private slots:
    // The program itself (its main, not a test harness) not reaching its first frame, logging
    // its start-up lines out of order, or leaving no marker in HOME.
    void programStartsAgainstTheStandIn()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        TempDataDir data;
        TempDataDir home;
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("USERPROFILE"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvel.*=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(ORVEL_CLIENT_BINARY),
                     {QStringLiteral("--api-base"), standIn.baseUrl().toString(),
                      QStringLiteral("--data-dir"), data.path()});
        QVERIFY(client.waitForStarted());
        QByteArray output;
        const bool framed = QTest::qWaitFor(
            [&] {
                output += client.readAll();
                return output.contains("OrvelID: first frame rendered") ||
                       client.state() == QProcess::NotRunning;
            },
            kStartPatienceMs);
        // What the first frame had to load: no image format plugin (the sign-in screens'
        // pictures are PNG, which Qt reads itself) and no system copy of a bundled font.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(client.processId()));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        // The line comes just before the marker is written.
        const QString markerPath = home.path() + QStringLiteral("/.orvelid_first_frame");
        const bool marked =
            QTest::qWaitFor([&] { return QFile::exists(markerPath); }, kStartPatienceMs);
        client.kill();
        client.waitForFinished();
        QVERIFY2(framed && output.contains("OrvelID: first frame rendered"), output.constData());
        QVERIFY(marked);
        QVERIFY(mapped.contains("orvel-id"));
        for (const char *unwanted : {"/imageformats/", "/Inter-", "/MaterialIcons-"})
            QVERIFY2(!mapped.contains(unwanted), unwanted);
        const qsizetype groupCall =
            output.indexOf("[mesh-gc] _setupMeshGroupCallIncoming: DI not ready (");
        const qsizetype push = output.indexOf("Firebase initialization failed: ");
        const qsizetype frame = output.indexOf("OrvelID: first frame rendered");
        QVERIFY2(groupCall >= 0 && groupCall < push && push < frame, output.constData());
        QFile marker(markerPath);
        QVERIFY(marker.open(QIODevice::ReadOnly));
        const auto written = IsoDateTime::parse(QString::fromUtf8(marker.readAll()));
        QVERIFY(written && !written->isUtc());
    }
};

ORVEL_TEST(TstStartupProcess)
#include "tst_startup_process.moc"
