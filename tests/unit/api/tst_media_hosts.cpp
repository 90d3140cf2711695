#include "core/api/media_hosts.h"
#include "support/test_registry.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orvel;

namespace {

// A one-answer-per-connection HTTP listener that remembers each request's head.
class Listener : public QObject
{
public:
    explicit Listener(const QHostAddress &address)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_buffers[socket] += socket->readAll();
                    const QByteArray &head = m_buffers[socket];
                    if (!head.contains("\r\n\r\n"))
                        return;
                    heads << QString::fromLatin1(head.left(head.indexOf("\r\n\r\n")));
                    socket->write(redirectTo.isEmpty()
                                      ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                   "Content-Length: 2\r\nConnection: close\r\n\r\nok")
                                      : "HTTP/1.1 302 Found\r\nLocation: " + redirectTo.toUtf8() +
                                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(address);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString origin(const QString &host) const
    {
        return QStringLiteral("http://%1:%2").arg(host).arg(port());
    }

    bool listening = false;
    int connections = 0;
    QStringList heads;
    QString redirectTo;

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Fetches through the views' access manager and waits for the end.
QNetworkReply::NetworkError fetch(MediaAccessManager &manager, const QString &url)
{
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return QNetworkReply::TimeoutError;
    return reply->error();
}

} // namespace

// Which hosts media named by other people may come from: the service's own, others only after
// a click (then pinned to the address checked), local addresses never.
class TstMediaHosts : public QObject
{
    Q_OBJECT
    MediaHosts &hosts() { return MediaHosts::instance(); }

private slots:
    void cleanup()
    {
        hosts().reset();
        hosts().setServiceOrigins({});
    }

    // Every local, private, shared or special range is caught, also written inside IPv6.
    void localAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        const std::pair<const char *, bool> rows[] = {
            {"127.0.0.1", true},          {"127.9.9.9", true},         {"10.1.2.3", true},
            {"172.16.0.1", true},         {"172.31.255.255", true},    {"172.32.0.1", false},
            {"192.168.1.1", true},        {"169.254.169.254", true},   {"100.64.0.1", true},
            {"0.0.0.0", true},            {"224.0.0.251", true},       {"255.255.255.255", true},
            {"198.18.0.1", true},         {"8.8.8.8", false},          {"93.184.216.34", false},
            {"::1", true},                {"::", true},                {"fe80::1", true},
            {"fc00::1", true},            {"fd12:3456::1", true},      {"ff02::1", true},
            {"::ffff:127.0.0.1", true},   {"::ffff:10.0.0.1", true},   {"::ffff:8.8.8.8", false},
            {"64:ff9b::a00:1", true},     {"2002:c0a8:101::1", true},  {"2002:808:808::1", false},
            {"2001:4860:4860::8888", false},
        };
        for (const auto &[address, local] : rows)
            QTest::newRow(address) << QString::fromLatin1(address) << local;
    }
    void localAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        QCOMPARE(isLocalNetworkAddress(parsed), local);
    }

    // Names that mean this machine or the local network, decided without a name server.
    void localNames()
    {
        for (const char *name : {"localhost", "LOCALHOST.", "api.localhost", "printer.local",
                                 "router", "nas.lan", "box.home.arpa", "db.internal", ""})
            QVERIFY2(isLocalHostName(QString::fromLatin1(name)), name);
        for (const char *name : {"example.com", "pictures.example", "cdn.orvel.example"})
            QVERIFY2(!isLocalHostName(QString::fromLatin1(name)), name);
    }

    // The service is matched by its whole origin: the same host on another port is not it.
    void access_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("access");
        const int service = int(MediaHosts::Access::Service);
        const int click = int(MediaHosts::Access::AfterClick);
        const int refused = int(MediaHosts::Access::Refused);
        QTest::newRow("service file") << "http://127.0.0.1:4000/files/a.png" << service;
        QTest::newRow("service host, other port") << "http://127.0.0.1:4001/a.png" << refused;
        QTest::newRow("service over https by default port") << "https://files.orvel.example/a" << service;
        QTest::newRow("service host, other scheme") << "http://files.orvel.example/a" << click;
        QTest::newRow("localhost by name") << "http://localhost:4000/a.png" << refused;
        QTest::newRow("loopback v6") << "http://[::1]:4000/a.png" << refused;
        QTest::newRow("metadata address") << "http://169.254.169.254/latest" << refused;
        QTest::newRow("decimal loopback") << "http://2130706433/a.png" << refused;
        QTest::newRow("hex loopback") << "http://0x7f000001/a.png" << refused;
        QTest::newRow("intranet name") << "http://router/a.png" << refused;
        QTest::newRow("foreign name") << "https://cdn.example.org/a.png" << click;
        QTest::newRow("public literal") << "http://8.8.8.8/a.png" << click;
        QTest::newRow("file scheme") << "file:///etc/passwd" << refused;
        QTest::newRow("smb share") << "file://attacker.example/share/a.png" << refused;
        QTest::newRow("ftp") << "ftp://cdn.example.org/a.png" << refused;
        QTest::newRow("credentials") << "https://user:pw@cdn.example.org/a.png" << refused;
        QTest::newRow("empty") << "" << refused;
    }
    void access()
    {
        QFETCH(QString, url);
        QFETCH(int, access);
        hosts().setServiceOrigins({QStringLiteral("http://127.0.0.1:4000"),
                                   QStringLiteral("https://files.orvel.example")});
        QCOMPARE(int(hosts().access(QUrl(url))), access);
    }

    // A click checks every address the name has: all public allows and pins the first; any
    // local one, or none, refuses for good.
    void clickResolves()
    {
        const QMap<QString, QList<QHostAddress>> dns{
            {"pics.example", {QHostAddress("93.184.216.34"), QHostAddress("2606:2800::1")}},
            {"mixed.example", {QHostAddress("93.184.216.34"), QHostAddress("10.0.0.7")}},
            {"gone.example", {}},
        };
        QStringList asked;
        hosts().setResolver([&](const QString &host, QObject *,
                                std::function<void(QList<QHostAddress>)> done) {
            asked << host;
            done(dns.value(host));
        });
        const auto click = [&](const QString &url) {
            std::optional<MediaHosts::Access> verdict;
            hosts().allowAfterClick(QUrl(url), this, [&](MediaHosts::Access a) { verdict = a; });
            return verdict.value_or(MediaHosts::Access::AfterClick);
        };
        const QString pics = QStringLiteral("https://pics.example/a.png");
        QCOMPARE(hosts().access(QUrl(pics)), MediaHosts::Access::AfterClick);
        QCOMPARE(click(pics), MediaHosts::Access::Allowed);
        QCOMPARE(hosts().access(QUrl(pics)), MediaHosts::Access::Allowed);
        QCOMPARE(hosts().pinnedAddress(QUrl(pics)), std::optional(QHostAddress("93.184.216.34")));
        // Only that picture: another one of the same host still waits for its own click.
        QCOMPARE(hosts().access(QUrl("https://pics.example/b.png")), MediaHosts::Access::AfterClick);

        for (const char *url : {"https://mixed.example/a.png", "https://gone.example/a.png"}) {
            QCOMPARE(click(QString::fromLatin1(url)), MediaHosts::Access::Refused);
            QCOMPARE(hosts().access(QUrl(url)), MediaHosts::Access::Refused);
            QCOMPARE(click(QString::fromLatin1(url)), MediaHosts::Access::Refused);
        }
        // A local literal is refused without asking anyone.
        QCOMPARE(click(QStringLiteral("http://127.0.0.1:9/a.png")), MediaHosts::Access::Refused);
        QCOMPARE(asked, (QStringList{"pics.example", "mixed.example", "gone.example"}));
    }

    // The views' access manager against real listeners: a local address sees no connection,
    // not even after a click; a clicked foreign name is fetched from the address checked at
    // the click with its own name in the Host header; a redirect of the service's media to a
    // local address is not followed.
    void accessManagerOnTheWire()
    {
        Listener service(QHostAddress::LocalHost);
        Listener local(QHostAddress::LocalHost);
        // 127.0.0.2 stands for a public host: the judge calls only it public.
        Listener foreign(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(service.listening && local.listening && foreign.listening);
        hosts().setLocalAddressJudge([](const QHostAddress &a) {
            return a != QHostAddress(QStringLiteral("127.0.0.2")) && isLocalNetworkAddress(a);
        });
        hosts().setResolver([](const QString &host, QObject *,
                               std::function<void(QList<QHostAddress>)> done) {
            done(host == u"pics.example" ? QList<QHostAddress>{QHostAddress("127.0.0.2")}
                                         : QList<QHostAddress>{});
        });
        hosts().setServiceOrigins({service.origin(QStringLiteral("127.0.0.1"))});
        MediaAccessManager manager;

        const QString localPicture = local.origin(QStringLiteral("127.0.0.1")) + "/track.png";
        QCOMPARE(fetch(manager, localPicture), QNetworkReply::ContentAccessDenied);
        std::optional<MediaHosts::Access> verdict;
        hosts().allowAfterClick(QUrl(localPicture), this, [&](MediaHosts::Access a) { verdict = a; });
        QCOMPARE(verdict, std::optional(MediaHosts::Access::Refused));
        QCOMPARE(fetch(manager, localPicture), QNetworkReply::ContentAccessDenied);

        const QString foreignPicture =
            QStringLiteral("http://pics.example:%1/a.png").arg(foreign.port());
        verdict.reset();
        hosts().allowAfterClick(QUrl(foreignPicture), this, [&](MediaHosts::Access a) { verdict = a; });
        QCOMPARE(verdict, std::optional(MediaHosts::Access::Allowed));
        QCOMPARE(fetch(manager, foreignPicture), QNetworkReply::NoError);
        QCOMPARE(foreign.heads.size(), 1);
        QVERIFY2(foreign.heads[0].startsWith(u"GET /a.png HTTP/1.1"), qPrintable(foreign.heads[0]));
        QVERIFY2(foreign.heads[0].contains(QStringLiteral("Host: pics.example:%1").arg(foreign.port()),
                                           Qt::CaseInsensitive),
                 qPrintable(foreign.heads[0]));

        service.redirectTo = localPicture;
        QVERIFY(fetch(manager, service.origin(QStringLiteral("127.0.0.1")) + "/files/a.png")
                != QNetworkReply::NoError);
        QCOMPARE(service.heads.size(), 1);
        // Everything above has finished: a connection to the local listener would be counted.
        QCOMPARE(local.connections, 0);
    }
};

ORVEL_TEST(TstMediaHosts)
#include "tst_media_hosts.moc"
