#include "core/api/endpoint_service.h"
#include "core/api/media_hosts.h"
#include "core/storage/box_store.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/json_compare.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using orvel::test::FakeClock;
using orvel::test::TempDataDir;

namespace {

const QString A = QStringLiteral("https://api.orvelid.example");
const QString B = QStringLiteral("https://eu.orvelid.example");
const QString C = QStringLiteral("https://us.orvelid.example");

void initNow(EndpointService &s)
{
    auto task = s.init(); // reads a box: finishes without waiting
    Q_UNUSED(task);
}

} // namespace

class TstEndpointService : public QObject
{
    Q_OBJECT
    TempDataDir m_dir;
    std::unique_ptr<BoxStore> m_boxes;
    FakeClock m_clock;

private slots:
    void init()
    {
        m_boxes = std::make_unique<BoxStore>(m_dir.path());
        if (m_boxes->boxExists(EndpointService::cacheBoxName))
            m_boxes->deleteBox(EndpointService::cacheBoxName);
    }
    void cleanup() { m_boxes.reset(); }

    // Candidates are origins without duplicates; a path or trailing slash would break the
    // origin checks that decide who gets credentials.
    void candidatesAreOrigins()
    {
        EndpointService s(EndpointConfig::of({A + "/", B + "/v1", A, QStringLiteral("nonsense")}),
                          nullptr, m_clock);
        QCOMPARE(s.candidates(), (QStringList{A, B}));
        QVERIFY(s.isCandidateOrigin(QUrl(B + "/files/x.png")));
        QVERIFY(s.isCandidateOrigin(QUrl(QStringLiteral("https://API.orvelid.example:443/x"))));
        QVERIFY(!s.isCandidateOrigin(QUrl(QStringLiteral("http://api.orvelid.example/x"))));
        QVERIFY(
            !s.isCandidateOrigin(QUrl(QStringLiteral("https://api.orvelid.example.evil.test/"))));
    }

    // A failure mark exactly 300 s old still blocks the rotation; 301 s does not. When no
    // candidate is fresh, one that worked during this run beats an older mark.
    void rotation_data()
    {
        QTest::addColumn<qint64>("sinceFirstFailure");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("300 s: known good wins") << qint64(300000) << B;
        QTest::newRow("301 s: primary eligible again") << qint64(301000) << A;
    }
    void rotation()
    {
        QFETCH(qint64, sinceFirstFailure);
        QFETCH(QString, chosen);
        EndpointService s(EndpointConfig::of({A, B, C}), m_boxes.get(), m_clock);
        initNow(s);
        QSignalSpy switches(&s, &EndpointService::activeUrlChanged);

        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), B);
        s.reportSuccess();
        m_clock.advance(1000);
        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), C);
        m_clock.advance(sinceFirstFailure - 1000);
        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), chosen);
        QCOMPARE(switches.size(), 3);
        QCOMPARE(s.activeIndex(), int(s.candidates().indexOf(chosen)));
    }

    // Without any success in this run the oldest mark wins.
    void oldestMarkWithoutSuccess()
    {
        EndpointService s(EndpointConfig::of({A, B, C}), nullptr, m_clock);
        QVERIFY(s.reportFailureAndFallback());
        m_clock.advance(1000);
        QVERIFY(s.reportFailureAndFallback());
        m_clock.advance(1000);
        QVERIFY(s.reportFailureAndFallback());
        QCOMPARE(s.baseUrl(), A);
    }

    // A fail-over switch is not remembered; the next success on it is, once; a stored address
    // is used at the next start, one that is no candidate any more is not.
    void remembersOnlyWhatWorked()
    {
        Box &box = m_boxes->box(EndpointService::cacheBoxName);
        QSignalSpy writes(&box, &Box::changed);
        {
            EndpointService s(EndpointConfig::of({A, B, C}), m_boxes.get(), m_clock);
            initNow(s);
            QVERIFY(s.reportFailureAndFallback());
            QCOMPARE(writes.size(), 0);
            s.reportSuccess();
            s.reportSuccess();
            QCOMPARE(writes.size(), 1);
            QCOMPARE_JSON(box.get(EndpointService::cacheKey).value_or(Json()), Json(toStd(B)));
        }
        EndpointService next(EndpointConfig::of({A, B, C}), m_boxes.get(), m_clock);
        QSignalSpy changed(&next, &EndpointService::activeUrlChanged);
        initNow(next);
        QCOMPARE(next.baseUrl(), B);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(writes.size(), 1); // reading writes nothing

        box.put(EndpointService::cacheKey, Json("https://gone.orvelid.example"));
        EndpointService other(EndpointConfig::of({A, B, C}), m_boxes.get(), m_clock);
        initNow(other);
        QCOMPARE(other.baseUrl(), A);
    }

    // One candidate: nothing to remember or switch to.
    void singleCandidate()
    {
        EndpointService s(EndpointConfig::of({A}), m_boxes.get(), m_clock);
        initNow(s);
        QVERIFY(!m_boxes->boxExists(EndpointService::cacheBoxName));
        QVERIFY(!s.reportFailureAndFallback());
        s.reportSuccess();
        QVERIFY(!m_boxes->boxExists(EndpointService::cacheBoxName));
        QCOMPARE(s.baseUrl(), A);
    }

    // Media follows the active host only where that host serves media.
    void mediaBase()
    {
        EndpointService s(EndpointConfig::of({A, B, C}), nullptr, m_clock);
        QCOMPARE(s.mediaBaseUrl(), A);
        s.reportFailureAndFallback();
        QCOMPARE(s.mediaBaseUrl(), B);
        s.reportFailureAndFallback();
        QCOMPARE(s.baseUrl(), C);
        QCOMPARE(s.mediaBaseUrl(), A);

        const auto overridden =
            EndpointConfig::withOverrides({QUrl(QStringLiteral("http://127.0.0.1:4000/")),
                                           QUrl(QStringLiteral("http://127.0.0.1:4001"))},
                                          QUrl(QStringLiteral("http://127.0.0.1:7880")));
        QCOMPARE(overridden.candidates,
                 (QStringList{"http://127.0.0.1:4000", "http://127.0.0.1:4001"}));
        QCOMPARE(EndpointService(overridden, nullptr, m_clock).mediaBaseUrl(),
                 QStringLiteral("http://127.0.0.1:7880"));
        QCOMPARE(EndpointConfig::builtIn().candidates.size(), 3);
    }

    // Files and pictures load from every host the user configured, loopback included (with
    // only the built-in hosts, a local run showed no picture at all), and from the built-in
    // hosts still; any other local address stays refused.
    void configuredHostsServeMedia()
    {
        const EndpointService s(
            EndpointConfig::withOverrides({QUrl(QStringLiteral("http://127.0.0.1:4000"))},
                                          QUrl(QStringLiteral("ws://127.0.0.1:7880"))),
            nullptr, m_clock);
        const MediaHosts &hosts = MediaHosts::instance();
        QCOMPARE(hosts.access(QUrl(QStringLiteral("http://127.0.0.1:4000/files/f/a.png"))),
                 MediaHosts::Access::Service);
        QCOMPARE(hosts.access(QUrl(QStringLiteral("http://127.0.0.1:7880/rec/a.mp3"))),
                 MediaHosts::Access::Service);
        const QString builtIn = EndpointConfig::builtIn().primaryHost;
        QCOMPARE(hosts.access(QUrl(builtIn + QStringLiteral("/files/a.png"))),
                 MediaHosts::Access::Service);
        QCOMPARE(hosts.access(QUrl(QStringLiteral("http://127.0.0.1:4002/files/a.png"))),
                 MediaHosts::Access::Refused);
        QCOMPARE(hosts.access(QUrl(QStringLiteral("http://192.168.1.5/a.png"))),
                 MediaHosts::Access::Refused);
    }
};

ORVEL_TEST(TstEndpointService)
#include "tst_endpoint_service.moc"
