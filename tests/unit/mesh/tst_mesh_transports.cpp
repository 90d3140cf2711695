#include "core/utils/json.h"
#include "core/utils/log_capture.h"
#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/protocol/frame.h"
#include "support/mesh/in_memory_mesh_transport.h"
#include "support/run_task.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

PeerId peer(char fill)
{
    // All 32 bytes are the same, so the first two hex digits identify the device: peer('\xaa')
    // shows up as "aa" in the events recorded by Heard.
    return PeerId(QByteArray(32, fill));
}

// The sender in the header is whatever the caller passes; nothing here ties it to the transport
// that sends the bytes. Tests that expect a normal frame must pass the sending device's own id.
QByteArray frameFrom(const PeerId &sender, FrameType type, const QByteArray &payload)
{
    return Frame{Frame::kVersion, type, sender, payload}.encode();
}

// What one device's transport reported, in order.
struct Heard : QObject
{
    // All four signals write to this one list, so a test can compare the order across kinds, for
    // example that a loss came after a frame.
    QStringList events;
    explicit Heard(MeshTransport &t)
    {
        // Naming this as the context object ends the connection when Heard is destroyed, so a
        // transport that lives longer cannot append to a list that is gone.
        connect(&t, &MeshTransport::discoveries, this,
                [this](const PeerDiscovered &e) { events << "found " + e.peerId.toHex().left(2); });
        connect(&t, &MeshTransport::losses, this,
                [this](const PeerLost &e) { events << "lost " + e.peerId.toHex().left(2); });
        connect(&t, &MeshTransport::inbound, this, [this](const InboundFrame &f) {
            // The type is written as its number, so a data frame from aa with payload "one" reads
            // "frame aa 1 one".
            events << "frame " + f.sender.toHex().left(2) + u' ' + QString::number(int(f.type)) +
                          u' ' + QString::fromLatin1(f.payload);
        });
        connect(&t, &MeshTransport::inboundDatagrams, this, [this](const InboundDatagram &d) {
            events << "datagram " + d.sender.toHex().left(2) + u' ' + QString::fromLatin1(d.bytes);
        });
    }
};

// Sends on the transport from outside any coroutine of the test.
void send(MeshTransport &t, const PeerId &to, const QByteArray &bytes, bool datagram = false)
{
    // runToEnd gives the error text of the finished task, and an empty text means success. A test
    // that expects a send to fail therefore cannot use this helper.
    const QString error = runToEnd(datagram ? t.sendDatagram(to, bytes) : t.send(to, bytes));
    QCOMPARE(error, QString());
}

// One mesh_peer process and the JSON lines it printed.
struct PeerProcess
{
    QProcess process;
    QList<Json> lines;
    // Output after the last newline, kept until the rest of that line arrives.
    QByteArray partial;

    // The directory is what processes share to find each other. An empty data argument leaves out
    // the --data option altogether.
    void start(const QString &dir, bool echo, const QString &data = {},
               const QStringList &extra = {})
    {
        QStringList args = QStringList{QStringLiteral("--dir"), dir} + extra;
        if (echo)
            args << QStringLiteral("--echo");
        if (!data.isEmpty())
            args << QStringLiteral("--data") << data;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            partial += process.readAllStandardOutput();
            qsizetype end;
            // One read may bring several lines or only part of one. Each full line is cut off in
            // turn, so reading "{1}\n{2" parses "{1}" and leaves "{2" for the next read. A line
            // that is not JSON is skipped but still removed, otherwise the loop would find the
            // same newline again and never end.
            while ((end = partial.indexOf('\n')) >= 0) {
                if (std::optional<Json> line = parseJson(partial.left(end)))
                    lines << *line;
                partial.remove(0, end + 1);
            }
        });
        // The child's error output goes straight to the test's own, so its messages stay visible
        // and do not mix with the JSON lines on standard output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORVEL_MESH_PEER_BINARY), args);
    }
    QList<Json> events(const char *name) const
    {
        // The list is rebuilt from all lines at each call, in the order of arrival. A line without
        // an "event" field counts as an empty name and matches nothing the tests ask for.
        QList<Json> out;
        for (const Json &l : lines)
            if (l.value("event", std::string()) == name)
                out << l;
        return out;
    }
    bool waitFor(const char *name, int count, int timeoutMs = 20000)
    {
        // The count is a total, so the wait returns at once if enough events came earlier. Waiting
        // runs the event loop, which is what lets the read handler fill the list in the meantime.
        return QTest::qWaitFor([&] { return events(name).size() >= count; }, timeoutMs);
    }
    QString peerId() const
    {
        // The id comes from the "started" event and is empty before it, so callers wait for that
        // event first.
        const QList<Json> started = events("started");
        return started.isEmpty() ? QString()
                                 : toQString(started.first().at("peer").get<std::string>());
    }
    // The newline ends the command. QProcess buffers the write, and the bytes go out once the
    // event loop runs, usually in the next waitFor.
    void command(const Json &line) { process.write(dumpJsonBytes(line) + '\n'); }
    ~PeerProcess()
    {
        // Stopping the process here matters because waiting can still fire the read handler, which
        // needs lines and partial. Both are destroyed before the process member, so leaving the
        // kill to QProcess's own destructor would be too late for them. The wait is bounded, so a
        // stuck child cannot hang the test run.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TstMeshTransports : public QObject
{
    Q_OBJECT

private slots:
    // Devices in one process find and lose each other, and frames reach only their addressee,
    // read back from the wire form and never inside the sending call.
    void inMemoryDevices()
    {
        InMemoryMeshNetwork network;
        auto a = network.createTransport();
        auto b = network.createTransport();
        auto c = network.createTransport();
        // The recorders are attached before any transport starts, so no discovery is missed. They
        // are declared after the transports and so go away first.
        Heard ha(*a), hb(*b), hc(*c);
        QCOMPARE(runToEnd(a->start({peer('\xaa'), QStringLiteral("a")})), QString());
        QCOMPARE(runToEnd(b->start({peer('\xbb'), QStringLiteral("b")})), QString());
        QCOMPARE(runToEnd(c->start({peer('\xcc'), QStringLiteral("c")})), QString());
        // Devices started in the order a, b, c are expected in that order in each list, without
        // the listener itself.
        QTRY_COMPARE(ha.events, (QStringList{"found bb", "found cc"}));
        QCOMPARE(hb.events, (QStringList{"found aa", "found cc"}));
        QCOMPARE(hc.events, (QStringList{"found aa", "found bb"}));

        // Four sends with different fates: a good frame, bytes that do not decode, a frame for a
        // device that does not exist, and a datagram. None of them reports an error to its sender,
        // since the helper checks for that.
        send(*a, peer('\xbb'), frameFrom(peer('\xaa'), FrameType::data, "one"));
        send(*a, peer('\xbb'), QByteArray("not a frame"));
        send(*a, peer('\x11'), frameFrom(peer('\xaa'), FrameType::data, "nobody"));
        send(*c, peer('\xaa'), "voice", true);
        // Not delivered inside the call.
        QCOMPARE(hb.events.size(), 2);
        // The log capture may start after the sends because the bad bytes are decoded only on
        // delivery, which has not happened yet.
        LogCapture logs;
        QTRY_COMPARE(hb.events.size(), 3);
        QCOMPARE(hb.events.last(), QStringLiteral("frame aa 1 one"));
        QCOMPARE(ha.events.last(), QStringLiteral("datagram cc voice"));
        QVERIFY(logs.contains(QStringLiteral("[mesh-frame] malformed frame dropped")));
        // Three, because the network records each frame send, including the undecodable one and
        // the one addressed to nobody. The datagram from c is not among them.
        QCOMPARE(network.sentFrames.size(), 3);

        QCOMPARE(runToEnd(c->dispose()), QString());
        QTRY_COMPARE(ha.events.last(), QStringLiteral("lost cc"));
        QCOMPARE(hb.events.last(), QStringLiteral("lost cc"));
        // A frame to a disposed device is lost without an error, unlike on the loopback transport,
        // where the last step of loopbackProcesses expects one.
        send(*a, peer('\xcc'), frameFrom(peer('\xaa'), FrameType::data, "gone"));
        // Nothing signals that a frame was not delivered, so the test gives a wrong delivery some
        // time to show up before it checks that c still has only its two discoveries.
        QTest::qWait(20);
        QCOMPARE(hc.events.size(), 2);
        QVERIFY(!hc.events.last().startsWith(u"frame"));
    }

    // The switches: dropped frames and datagrams vanish; reordered ones of one turn arrive
    // last-first; with the switches off the order is the sending order.
    void inMemorySwitches_data()
    {
        // Each row pairs a kind of traffic with a mode. The expected list holds the payloads in
        // arrival order, so an empty list means that all three were dropped.
        QTest::addColumn<bool>("datagram");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("expected");
        const QStringList inOrder{"1", "2", "3"};
        const QStringList reversed{"3", "2", "1"};
        QTest::newRow("frames in order") << false << "none" << inOrder;
        QTest::newRow("frames dropped") << false << "drop" << QStringList();
        QTest::newRow("frames reordered") << false << "reorder" << reversed;
        QTest::newRow("datagrams in order") << true << "none" << inOrder;
        QTest::newRow("datagrams dropped") << true << "drop" << QStringList();
        QTest::newRow("datagrams reordered") << true << "reorder" << reversed;
    }
    void inMemorySwitches()
    {
        QFETCH(bool, datagram);
        QFETCH(QString, mode);
        QFETCH(QStringList, expected);
        InMemoryMeshNetwork network;
        auto a = network.createTransport();
        auto b = network.createTransport();
        QCOMPARE(runToEnd(a->start({peer('\xaa'), QStringLiteral("a")})), QString());
        QCOMPARE(runToEnd(b->start({peer('\xbb'), QStringLiteral("b")})), QString());
        QCoreApplication::processEvents();
        QStringList got;
        connect(b.get(), &MeshTransport::inbound, this,
                [&](const InboundFrame &f) { got << QString::fromLatin1(f.payload); });
        connect(b.get(), &MeshTransport::inboundDatagrams, this,
                [&](const InboundDatagram &d) { got << QString::fromLatin1(d.bytes); });
        (datagram ? network.dropDatagrams : network.dropFrames) = mode == u"drop";
        (datagram ? network.reorderDatagrams : network.reorderFrames) = mode == u"reorder";
        // The other kind is untouched by the switch.
        (datagram ? network.dropFrames : network.dropDatagrams) = false;
        for (const char *n : {"1", "2", "3"})
            send(*a, peer('\xbb'),
                 datagram ? QByteArray(n) : frameFrom(peer('\xaa'), FrameType::data, n), datagram);
        // A marker of the opposite kind, which no switch affects. Its arrival proves that delivery
        // has run, which the dropped rows need because none of their own payloads ever come.
        send(*a, peer('\xbb'),
             datagram ? frameFrom(peer('\xaa'), FrameType::data, "other") : QByteArray("other"),
             !datagram);
        QTRY_VERIFY(got.contains(QStringLiteral("other")));
        // The marker's place among the others is not part of the test, so it is taken out before
        // the order is compared.
        got.removeAll(QStringLiteral("other"));
        QCOMPARE(got, expected);
    }

    // Two processes over the loopback transport: they find each other, frames and datagrams
    // arrive intact and in order both ways (one side echoes), and a killed process is lost.
    void loopbackProcesses()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PeerProcess a;
        PeerProcess b;
        a.start(dir.path(), false);
        QVERIFY(a.waitFor("started", 1));
        b.start(dir.path(), true);
        QVERIFY(b.waitFor("started", 1));
        QVERIFY(a.waitFor("discovered", 1));
        QVERIFY(b.waitFor("discovered", 1));
        QCOMPARE(toQString(a.events("discovered").first().at("peer").get<std::string>()),
                 b.peerId());
        QCOMPARE(toQString(b.events("discovered").first().at("peer").get<std::string>()),
                 a.peerId());

        QList<Json> sent;
        for (int i = 0; i < 40; ++i) {
            // Covers an empty payload, the largest frame payload and then growing sizes, from 194
            // bytes at i = 2 to 3783 at i = 39. The two extreme sizes fall on frames, since
            // datagrams begin at i = 2.
            const int size = i == 0 ? 0 : i == 1 ? 65535 : i * 97;
            QByteArray payload(size, Qt::Uninitialized);
            for (int k = 0; k < size; ++k)
                payload[k] = char((k * 31 + i) & 0xff);
            // Every third send is a datagram: of the 40 commands 13 are datagrams (i = 2, 5 ...
            // 38) and 27 are frames. The frames take type 0 or 1 by the parity of i.
            const bool datagram = i % 3 == 2;
            Json cmd = datagram ? Json{{"cmd", "datagram"},
                                       {"to", toStd(b.peerId())},
                                       {"bytes", payload.toHex().toStdString()}}
                                : Json{{"cmd", "frame"},
                                       {"to", toStd(b.peerId())},
                                       {"type", i % 2},
                                       {"payload", payload.toHex().toStdString()}};
            a.command(cmd);
            sent << cmd;
        }
        // Compares everything a process received with the commands, in one sequence, so an order
        // mixed up between frames and datagrams fails too. It serves both directions: what a
        // receives is b's echo, which must match the same list but carry b's id as sender.
        const auto expectArrived = [&](const PeerProcess &p, const QString &from) {
            QList<Json> got;
            for (const Json &l : p.lines) {
                const std::string event = l.value("event", std::string());
                if (event != "frame" && event != "datagram")
                    continue;
                QCOMPARE(toQString(l.at("from").get<std::string>()), from);
                got << l;
            }
            // This must come before the loop, since a failed QCOMPARE leaves the lambda and the
            // indexes below rely on equal lengths.
            QCOMPARE(got.size(), sent.size());
            for (int i = 0; i < sent.size(); ++i) {
                const bool datagram = sent[i]["cmd"] == "datagram";
                QCOMPARE(got[i]["event"].get<std::string>(), datagram ? "datagram" : "frame");
                if (datagram) {
                    QVERIFY(got[i]["bytes"] == sent[i]["bytes"]);
                } else {
                    QVERIFY(got[i]["payload"] == sent[i]["payload"]);
                    QVERIFY(got[i]["type"] == sent[i]["type"]);
                }
            }
        };
        // waitFor watches one event name at a time, so the two kinds are counted apart and awaited
        // one after the other.
        const int frames = int(std::count_if(sent.begin(), sent.end(),
                                             [](const Json &c) { return c["cmd"] == "frame"; }));
        const int datagrams = int(sent.size()) - frames;
        QVERIFY(b.waitFor("frame", frames));
        QVERIFY(b.waitFor("datagram", datagrams));
        expectArrived(b, a.peerId());
        QVERIFY(a.waitFor("frame", frames));
        QVERIFY(a.waitFor("datagram", datagrams));
        expectArrived(a, b.peerId());
        QVERIFY(a.events("error").isEmpty());
        QVERIFY(b.events("error").isEmpty());

        // A killed process cannot announce that it is leaving, so a has to notice the loss by
        // itself.
        b.process.kill();
        QVERIFY(a.waitFor("lost", 1));
        QCOMPARE(toQString(a.events("lost").first().at("peer").get<std::string>()), b.peerId());
        // Sending to the lost device now fails instead of vanishing.
        a.command(Json{{"cmd", "datagram"}, {"to", toStd(b.peerId())}, {"bytes", "00"}});
        QVERIFY(a.waitFor("error", 1));
    }
};

// What a mesh_peer printed for each text that reached it, in order.
QStringList arrivedTexts(const PeerProcess &p)
{
    // Returns the client ids, not the text bodies. The ids are unique within a test, so comparing
    // the lists reveals a lost, doubled or reordered envelope at once.
    QStringList out;
    for (const Json &e : p.events("envelope"))
        out << toQString(e.at("clientId").get<std::string>());
    return out;
}

class TstMeshPeers : public QObject
{
    Q_OBJECT

private slots:
    // Two devices in their own processes serving each other after key sync: texts lost,
    // duplicated, reordered or cut on the way; a restart changing the device's key or leaving
    // the pair without a working session.
    void messagingProcesses()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        // The rendezvous directory is shared, while each device has its own data directory. They
        // are declared before the processes, so the processes are stopped before the directories
        // are removed.
        QTemporaryDir rendezvous, dataA, dataB;
        PeerProcess a, b;
        a.start(rendezvous.path(), false, dataA.path());
        b.start(rendezvous.path(), false, dataB.path());
        QVERIFY(a.waitFor("started", 1) && b.waitFor("started", 1));
        const QString ka = a.peerId(), kb = b.peerId();
        const auto vouch = [&standIn](const char *user, const QString &device) {
            standIn.call(0, "POST", QStringLiteral("/__control/mesh/devices"),
                         Json{{"userId", user}, {"devicePk", toStd(device)}, {"variant", "signed"}});
        };
        vouch("alice", ka);
        vouch("bob", kb);
        const std::string token = toStd(standIn.issueToken(0, QStringLiteral("alice")));
        const std::string base = toStd(standIn.baseUrl().toString());
        // The user id names whose devices to fetch, so each side asks for the other's user. Both
        // use the same token.
        const auto sync = [&](PeerProcess &p, const char *user) {
            p.command(Json{{"cmd", "sync"}, {"base", base}, {"token", token}, {"userId", user}});
        };
        sync(a, "bob");
        sync(b, "alice");
        QVERIFY(a.waitFor("synced", 1) && b.waitFor("synced", 1));
        QVERIFY(a.waitFor("discovered", 1) && b.waitFor("discovered", 1));

        // One envelope of exactly 65,519 bytes (the most a frame carries sealed), one non-ASCII.
        mesh::Envelope probe;
        // The probe is never sent. It only measures how many bytes an envelope takes besides its
        // text, so sentAt matters for its length alone.
        probe.type = QStringLiteral("text");
        probe.convId = QStringLiteral("mesh-peer");
        probe.sentAt = IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
        const auto textFor = [&probe](const QString &clientId, int i) -> std::string {
            // The client id is part of the envelope, so it is set before measuring. With 150 bytes
            // of overhead, for example, the text would be 65,369 letters, each one byte in UTF-8.
            if (i == 57) {
                probe.clientId = clientId;
                probe.text.clear();
                return std::string(size_t(65519 - probe.toUtf8().size()), 'x');
            }
            return i == 99 ? std::string("привет ü 😀") : "text " + std::to_string(i);
        };
        QStringList fromA, fromB;
        // The list takes the ids in the order the commands were given. It says nothing about
        // delivery, which is checked later against what the other side printed.
        const auto send = [&](PeerProcess &p, const QString &to, const QString &clientId, int i,
                              QStringList &sent) {
            p.command(Json{{"cmd", "send"},
                           {"to", toStd(to)},
                           {"clientId", toStd(clientId)},
                           {"text", textFor(clientId, i)}});
            sent << clientId;
        };
        // The first text brings the session up; then both sides send at once.
        send(a, kb, QStringLiteral("a0"), 0, fromA);
        // Without this wait both sides could open a handshake at the same moment, and
        // simultaneousMessage1 shows that such sends end in an error.
        QVERIFY(a.waitFor("sent", 1));
        for (int i = 1; i < 200; ++i)
            send(a, kb, "a" + QString::number(i), i, fromA);
        for (int i = 0; i < 200; ++i)
            send(b, ka, "b" + QString::number(i), i, fromB);
        // The total of 200 for a includes the first text, a0. Envelopes are awaited apart from the
        // "sent" events because a finished send does not show that the other side has handled the
        // text.
        QVERIFY(a.waitFor("sent", 200) && b.waitFor("sent", 200));
        QVERIFY(b.waitFor("envelope", 200) && a.waitFor("envelope", 200));
        QCOMPARE(a.events("error").size(), 0);
        QCOMPARE(b.events("error").size(), 0);
        QCOMPARE(arrivedTexts(b), fromA);
        QCOMPARE(arrivedTexts(a), fromB);
        QCOMPARE(b.events("envelope").at(99).at("text").get<std::string>(), "привет ü 😀");
        // Calling textFor again gives the same length because the probe keeps its timestamp, so a
        // text cut on the way would show up as shorter.
        QCOMPARE(b.events("envelope").at(57).at("text").get<std::string>().size(),
                 textFor(QStringLiteral("a57"), 57).size());

        // b restarts with its data: same key; the text that meets no session on b is dropped,
        // the session comes back and the next texts arrive.
        b.process.kill();
        // The old process must be gone before the new one opens the same data directory.
        b.process.waitForFinished(5000);
        QVERIFY(a.waitFor("lost", 1));
        // A new object starts with no recorded lines, so its counts begin at zero. Those of a go
        // on, which is why a is awaited for a second "discovered" and a 201st "sent".
        PeerProcess b2;
        b2.start(rendezvous.path(), false, dataB.path());
        QVERIFY(b2.waitFor("started", 1));
        QCOMPARE(b2.peerId(), kb);
        sync(b2, "alice");
        QVERIFY(b2.waitFor("synced", 1));
        QVERIFY(a.waitFor("discovered", 2));
        QStringList late;
        // The side that stayed up still holds the old session, so its send finishes normally
        // although the restarted device cannot open the text.
        send(a, kb, QStringLiteral("lost"), 0, late);
        QVERIFY(a.waitFor("sent", 201));
        bool up = false;
        for (int i = 1; i <= 200 && !up; ++i) {
            // Each query adds one "session" answer, so the i-th round waits for the i-th answer
            // and reads the last one. The pauses add up to at most about 4 seconds before the test
            // gives up.
            b2.command(Json{{"cmd", "session"}, {"peer", toStd(ka)}});
            QVERIFY(b2.waitFor("session", i));
            up = b2.events("session").last().at("up").get<bool>();
            if (!up)
                QTest::qWait(20);
        }
        QVERIFY(up);
        send(a, kb, QStringLiteral("after-1"), 1, late);
        send(a, kb, QStringLiteral("after-2"), 2, late);
        QVERIFY(b2.waitFor("envelope", 2));
        // The list starts at "after-1", which shows that the earlier text was neither delivered
        // late nor repeated under the new session.
        QCOMPARE(arrivedTexts(b2), (QStringList{"after-1", "after-2"}));
    }

    // Two devices call each other in their own processes: each hears the other's tone, both
    // keep the call in their history, a second call continues the datagram numbers, lost
    // datagrams are concealed, and a peer that dies ends the other's call.
    void voiceCallProcesses()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        QTemporaryDir rendezvous, dataA, dataB;
        PeerProcess a, b;
        // The tones differ so that each side's sound can be told apart by frequency. Only b drops
        // some of what it sends, so the concealment is exercised on a.
        a.start(rendezvous.path(), false, dataA.path(), {"--tone", "440"});
        b.start(rendezvous.path(), false, dataB.path(), {"--tone", "1000", "--drop", "10"});
        QVERIFY(a.waitFor("started", 1) && b.waitFor("started", 1));
        const QString ka = a.peerId(), kb = b.peerId();
        for (const auto &[user, device] : {std::pair{"alice", ka}, std::pair{"bob", kb}})
            standIn.call(0, "POST", QStringLiteral("/__control/mesh/devices"),
                         Json{{"userId", user}, {"devicePk", toStd(device)}, {"variant", "signed"}});
        const std::string token = toStd(standIn.issueToken(0, QStringLiteral("alice")));
        const std::string base = toStd(standIn.baseUrl().toString());
        a.command(Json{{"cmd", "sync"}, {"base", base}, {"token", token}, {"userId", "bob"}});
        b.command(Json{{"cmd", "sync"}, {"base", base}, {"token", token}, {"userId", "alice"}});
        QVERIFY(a.waitFor("synced", 1) && b.waitFor("synced", 1));
        QVERIFY(a.waitFor("discovered", 1) && b.waitFor("discovered", 1));

        const auto states = [](const PeerProcess &p) {
            QStringList out;
            for (const Json &l : p.events("call"))
                out << toQString(l.at("state").get<std::string>()).section('(', 0, 0);
            // Keeps the part before the first bracket, so a state printed with its details, such
            // as an ended one with a reason, is compared by name alone.
            return out;
        };
        // Each command is given only after the state it depends on has been reported: b accepts
        // once it sees the call coming in, and a hangs up after both were active for 3 seconds.
        // The last wait lets both return to idle.
        const auto call = [&](int n) {
            a.command(Json{{"cmd", "invite"}, {"to", toStd(kb)}});
            QVERIFY(b.waitFor("call", 3 * n - 2)); // incoming
            b.command(Json{{"cmd", "accept"}});
            QVERIFY(a.waitFor("call", 4 * n - 2) && b.waitFor("call", 3 * n - 1)); // active
            QTest::qWait(3000);
            a.command(Json{{"cmd", "hangup"}});
            QVERIFY(a.waitFor("call", 4 * n - 1) && b.waitFor("call", 3 * n));
            QVERIFY(a.waitFor("call", 4 * n, 5000) && b.waitFor("call", 3 * n + 1, 5000)); // idle
        };
        call(1);
        QCOMPARE(states(a), QStringList({"InvitingState", "ActiveState", "EndedState", "IdleState"}));
        QCOMPARE(states(b), QStringList({"IncomingState", "ActiveState", "EndedState", "IdleState"}));
        // The powers come back in the order of the frequencies asked for, so index 0 is 440 Hz and
        // index 1 is 1000 Hz.
        for (PeerProcess *p : {&a, &b})
            p->command(Json{{"cmd", "heard"}, {"freqs", Json::array({440, 1000})}});
        QVERIFY(a.waitFor("heard", 1) && b.waitFor("heard", 1));
        const Json heardA = a.events("heard").last(), heardB = b.events("heard").last();
        // Close to 3 s of playback each, dominated by the other side's tone (b drops 10% of
        // what it sends: a conceals those frames and still hears 1 kHz).
        QVERIFY(heardA.at("samples").get<int>() > 16000 * 2);
        QVERIFY(heardB.at("samples").get<int>() > 16000 * 2);
        // The tone of b must be more than ten times as strong as a's own, so hearing itself would
        // fail here. The check for b is the mirror image, and a failure prints the whole answer.
        QVERIFY2(heardA.at("power")[1].get<double>() > 10 * heardA.at("power")[0].get<double>(),
                 heardA.dump().c_str());
        QVERIFY2(heardB.at("power")[0].get<double>() > 10 * heardB.at("power")[1].get<double>(),
                 heardB.dump().c_str());

        a.command(Json{{"cmd", "history"}});
        b.command(Json{{"cmd", "history"}});
        QVERIFY(a.waitFor("history", 1) && b.waitFor("history", 1));
        const Json ea = a.events("history").last().at("entries").at(0);
        const Json eb = b.events("history").last().at("entries").at(0);
        // Both sides must store the same call under one id, while direction and end reason differ
        // with the point of view.
        QCOMPARE(ea.at("callId").get<qint64>(), eb.at("callId").get<qint64>());
        QVERIFY(ea.at("isOutgoing").get<bool>() && !eb.at("isOutgoing").get<bool>());
        QCOMPARE(toQString(ea.at("endReason").get<std::string>()), QStringLiteral("userHangup"));
        QCOMPARE(toQString(eb.at("endReason").get<std::string>()), QStringLiteral("remoteHangup"));
        // The call was held for 3 seconds; asking for 2 leaves room for rounding and for a late
        // start.
        QVERIFY(ea.at("durationSec").get<int>() >= 2);
        // The history stores the device key in Base64 while the peer id is hex, so it is decoded
        // and written again as hex to compare.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(ea.at("peerDevicePkBase64")
                                                                      .get<std::string>()))
                     .toHex(),
                 kb.toLatin1());

        // The same session again: the numbers go on instead of restarting at 1; then b dies
        // and a's call ends as lost.
        QCOMPARE(a.events("call").at(1).at("seq").get<qint64>(), 0);
        a.command(Json{{"cmd", "invite"}, {"to", toStd(kb)}});
        QVERIFY(a.waitFor("call", 5) && b.waitFor("call", 5));
        // The first call produced four states on a, so index 4 is the new invitation. Its number
        // shows how far the first call counted.
        const qint64 firstCallFrames = a.events("call").at(4).at("seq").get<qint64>();
        QVERIFY(firstCallFrames > 100);
        b.command(Json{{"cmd", "accept"}});
        QVERIFY(a.waitFor("call", 6));
        // Becoming active must not change the number. Starting again within the same session would
        // use numbers that the first call had already used.
        QCOMPARE(a.events("call").at(5).at("seq").get<qint64>(), firstCallFrames);
        QTest::qWait(300);
        // Six states are the four of the first call plus inviting and active, so the second call
        // is still up before its peer is killed.
        QVERIFY(a.events("call").size() == 6);
        QTest::qWait(500);
        b.process.kill();
        b.process.waitForFinished(5000);
        QVERIFY(a.waitFor("call", 7, 10000));
        // The full state text is searched here because states() would cut off the reason.
        QVERIFY2(toQString(a.events("call").at(6).at("state").get<std::string>())
                     .contains(QStringLiteral("reason=peerLost")),
                 a.events("call").at(6).dump().c_str());
    }
};

ORVEL_TEST(TstMeshTransports)
ORVEL_TEST(TstMeshPeers)
#include "tst_mesh_transports.moc"
