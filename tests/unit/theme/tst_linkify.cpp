#include "core/url_scheme/url_opener.h"
#include "qml/link_gate.h"
#include "qml/link_opener.h"
#include "qml/link_spans.h"
#include "qml/linkified_text_model.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

// "link:text" and "@:text" for the kept runs that are tappable or styled, in order.
QStringList spanRuns(const QString &text, bool mentions)
{
    // Plain runs are dropped here, so an expected list says nothing about the text between links;
    // runsCoverTheText checks that part.
    QStringList out;
    for (const TextRun &run : linkifyRuns(text, mentions)) {
        if (run.kind == TextRun::Kind::Link)
            out << QStringLiteral("link:") + run.text;
        else if (run.kind == TextRun::Kind::Mention)
            out << QStringLiteral("@:") + run.text;
    }
    return out;
}

// Both kinds of navigation go into one list with a prefix, so a test sees which was used as well
// as where it led: "go /x" and "push /x" do not compare equal.
struct RecordingNavigator final : LinkNavigator
{
    QStringList calls;
    void go(const QString &location) override { calls << QStringLiteral("go ") + location; }
    void push(const QString &location) override { calls << QStringLiteral("push ") + location; }
};

// Keeps each URL as it was handed over, so a test can check both how often something opened and
// exactly what.
struct RecordingOpener final : UrlOpener
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return false; // a failure must not matter
    }
};

// The hosts whose room and profile links may turn into in-app navigation. Only webHosts is filled;
// the other settings keep their defaults.
ServiceHosts testHosts()
{
    ServiceHosts hosts;
    hosts.webHosts = {QStringLiteral("app.orvel.test"), QStringLiteral("pre.orvel.test"),
                      QStringLiteral("orvel.to")};
    return hosts;
}

} // namespace

class TstLinkify : public QObject
{
    Q_OBJECT
private slots:
    // Link and mention detection as the chat's patterns define it, including where a link
    // ends and which at signs start a mention.
    void spans_data()
    {
        // The expected column uses the form spanRuns returns: "link:" or "@:" followed by the
        // run's text, in text order. An empty list means the whole text stays plain.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mentions");
        QTest::addColumn<QStringList>("expected");
        // Longer than a mention can be: the row below expects the at sign and 32 letters, which
        // leaves the last 8 letters as plain text.
        const QString name40(40, u'a');
        QTest::newRow("url then paren and stop")
            << "see (https://a.example/x). ok" << false << QStringList{"link:https://a.example/x"};
        // Differs from the row above in what follows the path: there the closing parenthesis ends
        // the link before the stop is reached, here nothing ends it until the space, so the stop
        // belongs to the link.
        QTest::newRow("stop inside url")
            << "go to https://a.example/x. now" << false
            << QStringList{"link:https://a.example/x."};
        QTest::newRow("html file") << "open index.html please" << false
                                   << QStringList{"link:index.html"};
        // A dot alone does not make a domain: the part after it is a digit here, not letters.
        QTest::newRow("version number") << "update to v1.2 today" << false << QStringList{};
        // Mentions are on, yet "@example" is not reported as one. Only the domain after the at
        // sign becomes a link.
        QTest::newRow("e-mail") << "mail anna@example.com" << true
                                << QStringList{"link:example.com"};
        QTest::newRow("one letter mention") << "hi @a there" << true << QStringList{};
        QTest::newRow("40 letter mention") << "hi @" + name40 << true
                                           << QStringList{"@:@" + name40.left(32)};
        QTest::newRow("mention in url")
            << "https://x.example/@anna and @bob" << true
            << QStringList{"link:https://x.example/@anna", "@:@bob"};
        QTest::newRow("mentions off") << "hi @anna" << false << QStringList{};
        // Neither at sign starts a mention: the first is followed by another at sign, the second
        // is preceded by one.
        QTest::newRow("double at") << "@@anna" << true << QStringList{};
        QTest::newRow("overlap: domain with mention-like path")
            << "orvel.to/@anna" << true << QStringList{"link:orvel.to/@anna"};
        QTest::newRow("no-break space ends url")
            << QStringLiteral("https://a.example/x\u00a0next") << false
            << QStringList{"link:https://a.example/x"};
        QTest::newRow("line separator ends url")
            << QStringLiteral("https://a.example\u2028b") << false
            << QStringList{"link:https://a.example"};
        QTest::newRow("scheme any case") << "HTTPS://A.EXAMPLE/P" << false
                                         << QStringList{"link:HTTPS://A.EXAMPLE/P"};
        // The match starts after the ü, at the first ASCII letter, so the link is "ber.de" and the
        // ü stays plain text.
        QTest::newRow("non-ascii letters are not label letters")
            << QStringLiteral("über.de") << false << QStringList{"link:ber.de"};
        // Unicode case folding maps U+212A to k, so a caseless match that is not held to ASCII
        // would take this text for the domain "a.ka".
        QTest::newRow("kelvin sign is not k")
            << QStringLiteral("a.\u212Aa") << false << QStringList{};
        QTest::newRow("quote ends url") << "\"https://a.example/q\"" << false
                                        << QStringList{"link:https://a.example/q"};
        // The final label has 14 letters, c to p. The link takes 12 of them, up to n, and "op"
        // stays plain.
        QTest::newRow("long final label cut at 12")
            << "ab.cdefghijklmnop" << false << QStringList{"link:ab.cdefghijklmn"};
        QTest::newRow("two links") << "a.com b.org" << false
                                   << QStringList{"link:a.com", "link:b.org"};
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(bool, mentions);
        QFETCH(QStringList, expected);
        QCOMPARE(spanRuns(text, mentions), expected);
    }

    // Offsets in UTF-16 units and runs that put the text back together (lost or doubled text
    // around spans, or offsets counted in code points after an emoji).
    void runsCoverTheText()
    {
        // The emoji takes two UTF-16 units, so "https" starts at 7. Counted in code points it
        // would be 6, and every later offset would be off by one as well.
        const QString text = QStringLiteral("😀 see https://a.example/x), @anna and b.io!");
        const QList<TextRun> runs = linkifyRuns(text, true);
        QString joined;
        for (const TextRun &run : runs) {
            // Each run has to start where the ones before it ended. A gap or an overlap fails
            // here, and a lost tail fails in the comparison after the loop.
            QCOMPARE(run.start, int(joined.size()));
            joined += run.text;
        }
        QCOMPARE(joined, text);
        const QList<LinkSpan> spans = findLinkSpans(text, true);
        QCOMPARE(spans.first().start, int(text.indexOf(u"https")));
        // Text without any hit still gives one plain run starting at 0, not an empty list.
        QCOMPARE(linkifyRuns(QStringLiteral("plain"), true),
                 (QList<TextRun>{{TextRun::Kind::Plain, QStringLiteral("plain"), 0}}));
    }

    // The guards that keep the scan linear, or the spelled-out space class, finding other
    // spans than the chat's own (ECMAScript) patterns: random texts, both finders, compared.
    void matchesEcmaScriptPatterns()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed");
        // Mixes the characters that decide where a span starts or ends with ones that regex
        // engines may treat differently, such as the special spaces, the Kelvin sign and ü. The
        // dot and the a occur more than once, which makes domain-like texts more frequent.
        const QString alphabet = QStringLiteral("ab.x-_1@/:hHtpsS ) \"<\u00a0\u2028\u212Aü.a.");
        // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
        QRandomGenerator random(11);
        QStringList texts;
        QJsonArray input;
        for (int i = 0; i < 3000; ++i) {
            QString text;
            // The upper bound is exclusive, so there are 1 to 39 rounds. A round that adds the
            // scheme adds 7 characters, so a text can be longer than 39.
            const int length = random.bounded(1, 40);
            for (int k = 0; k < length; ++k) {
                // Single random characters would hardly ever spell out a whole scheme, so about
                // one round in twelve adds it in one piece.
                if (random.bounded(12) == 0)
                    text += QStringLiteral("http://");
                else
                    text += alphabet.at(random.bounded(int(alphabet.size())));
            }
            texts << text;
            input.append(text);
        }
        QProcess process;
        // The patterns exactly as the chat defines them, run by a JavaScript engine.
        process.start(node, {QStringLiteral(ORVEL_LINK_PATTERNS_JS)});
        QVERIFY(process.waitForStarted());
        process.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
        // Marks the end of the input. A script that reads until end of file would otherwise keep
        // waiting until the 60-second limit below fails the test.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        // Output that is not a JSON array parses to an empty array, so the size check on the next
        // line also catches a script that printed an error or nothing.
        const QJsonArray expected = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        QCOMPARE(expected.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // Brings our spans into the shape expected from the script, one [start, end, 1 or 0]
            // triple per span with 1 for a link, so both sides compare as JSON.
            QJsonArray ours;
            for (const LinkSpan &span : findLinkSpans(texts[i], true))
                ours.append(QJsonArray{span.start, span.end, span.isLink ? 1 : 0});
            QVERIFY2(ours == expected[i].toArray(),
                     qPrintable(texts[i] + QStringLiteral(" -> ") +
                                QString::fromUtf8(QJsonDocument(ours).toJson(QJsonDocument::Compact)) +
                                QStringLiteral(" vs ") +
                                QString::fromUtf8(QJsonDocument(expected[i].toArray())
                                                      .toJson(QJsonDocument::Compact))));
        }
    }

    // Where a tapped link goes: the scheme rule, own-host places built so a crafted segment
    // stays one value, and everything else to the browser.
    void linkActions_data()
    {
        // navigation holds what RecordingNavigator writes down, browser the URL handed to the
        // opener. An empty string means that side must not be used at all, so a row with both
        // empty expects the tap to do nothing.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("navigation");
        QTest::addColumn<QString>("browser");
        QTest::newRow("upper-case scheme") << "HTTPS://a.b" << "" << "https://a.b";
        QTest::newRow("bare host starting with http") << "httpbin.org" << ""
                                                       << "https://httpbin.org";
        QTest::newRow("html file") << "index.html" << "" << "https://index.html";
        QTest::newRow("room") << "https://app.orvel.test/room/AB12" << "go /dashboard/voice?publicCode=AB12"
                              << "";
        QTest::newRow("room on short domain, no scheme")
            << "orvel.to/room/AB12" << "go /dashboard/voice?publicCode=AB12" << "";
        QTest::newRow("profile") << "https://pre.orvel.test/u/anna" << "push /dashboard/user/anna"
                                 << "";
        // An own host is not enough to stay in the app: with no code to pass on, the link goes to
        // the browser unchanged.
        QTest::newRow("room without code") << "https://app.orvel.test/room/" << ""
                                           << "https://app.orvel.test/room/";
        QTest::newRow("other path on own host") << "https://app.orvel.test/pricing" << ""
                                                << "https://app.orvel.test/pricing";
        // The segment decodes to "AB&admin=1" and is encoded again for the query. Put in decoded,
        // it would add a second parameter named admin.
        QTest::newRow("query injection stays one value")
            << "https://app.orvel.test/room/AB%26admin%3D1" << "go /dashboard/voice?publicCode=AB%26admin%3D1"
            << "";
        // The plain = of the link comes out as %3D, which shows that the segment is decoded once
        // and then encoded as a whole. The slashes and the question mark stay encoded, so the
        // location keeps a single segment after /dashboard/user/.
        QTest::newRow("path injection stays one segment")
            << "https://app.orvel.test/u/x%2F..%2Fsettings%3Fa=1"
            << "push /dashboard/user/x%2F..%2Fsettings%3Fa%3D1" << "";
        QTest::newRow("foreign host") << "https://evil.test/room/AB12" << ""
                                      << "https://evil.test/room/AB12";
        // The host begins with an own host's name but ends in another domain, so hosts have to be
        // compared whole and not by prefix.
        QTest::newRow("own host as subdomain of foreign")
            << "https://app.orvel.test.evil.test/u/anna" << ""
            << "https://app.orvel.test.evil.test/u/anna";
        // The closing bracket is missing, so QUrl finds no valid address and neither side is
        // called.
        QTest::newRow("unparsable") << "http://[::1" << "" << "";
    }
    void linkActions()
    {
        QFETCH(QString, link);
        QFETCH(QString, navigation);
        QFETCH(QString, browser);
        RecordingNavigator navigator;
        RecordingOpener opener;
        // The callback for questions is left empty because no row here is a doubtful link; such a
        // link would then open nothing and fail the browser comparison.
        openLink(link, &navigator, opener, {}, testHosts());
        // Joining makes a second call visible: two calls would give "go ...|push ..." and match no
        // row.
        QCOMPARE(navigator.calls.join(u'|'), navigation);
        QCOMPARE(opener.opened.isEmpty() ? QString() : opener.opened.first().toString(), browser);
        QVERIFY(opener.opened.size() <= 1);
    }

    // A link that is not plainly what it shows opening on one click: a Cyrillic look-alike
    // host, a user part hiding the real host, bidirectional controls turning the shown text
    // around, this machine or the local network. Each is asked about with its real host (the
    // punycode form) and whole encoded address; the plain ones open at once.
    void doubtfulLinksAskFirst_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("host");    // empty: opens at once
        QTest::addColumn<QString>("address"); // what the question shows
        QTest::newRow("plain host") << "https://orvelid.example/pay" << "" << "";
        // Letters outside Latin are not doubtful in themselves; this host is Cyrillic throughout
        // and opens at once.
        QTest::newRow("international, one script") << u"https://пример.рф/x"_s << "" << "";
        // U+0430 looks like a Latin a, so the label mixes two scripts while reading as "app". The
        // punycode form makes the difference visible.
        QTest::newRow("Cyrillic a among Latin")
            << u"https://\u0430pp.orvelid.example/pay"_s << "xn--pp-6kc.orvelid.example"
            << "https://xn--pp-6kc.orvelid.example/pay";
        // Five Cyrillic letters and a Latin l share one label here, next to a top-level domain
        // that is Latin throughout.
        QTest::newRow("Cyrillic label, Latin top-level")
            << u"https://\u0440\u0430\u0443\u0440\u0430l.com/"_s << "xn--l-7sba6dbr.com"
            << "https://xn--l-7sba6dbr.com/";
        QTest::newRow("Greek omicron") << u"https://g\u03bfogle.com"_s << "xn--gogle-rce.com"
                                       << "https://xn--gogle-rce.com";
        // Everything before the at sign is the user part, so the address seems to start with a
        // familiar host while the connection goes to evil.test.
        QTest::newRow("user part") << "https://app.orvelid.example@evil.test/x" << "evil.test"
                                   << "https://app.orvelid.example@evil.test/x";
        QTest::newRow("user part with password") << "http://a:b@evil.test" << "evil.test"
                                                  << "http://a:b@evil.test";
        // U+202E makes the text after it display from right to left, so "gpj.exe" would be read as
        // "exe.jpg". In the encoded address the control shows up as %E2%80%AE.
        QTest::newRow("right-to-left override") << u"https://files.example/\u202Egpj.exe"_s
                                                << "files.example"
                                                << "https://files.example/%E2%80%AEgpj.exe";
        QTest::newRow("isolate") << u"https://files.example/a\u2067b"_s << "files.example"
                                 << "https://files.example/a%E2%81%A7b";
        QTest::newRow("right-to-left mark") << u"https://files.example/a\u200Fb"_s
                                            << "files.example"
                                            << "https://files.example/a%E2%80%8Fb";
        QTest::newRow("loopback") << "http://127.0.0.1:8080/admin" << "127.0.0.1"
                                  << "http://127.0.0.1:8080/admin";
        // QUrl expands short and hexadecimal IPv4 forms: 127.1 and 0x7f.1 both become 127.0.0.1.
        // The check therefore has to look at the parsed host, not at the link's text.
        QTest::newRow("loopback, short form") << "http://127.1/" << "127.0.0.1"
                                              << "http://127.0.0.1/";
        QTest::newRow("loopback, hex") << "http://0x7f.1/" << "127.0.0.1" << "http://127.0.0.1/";
        // The host is given without the brackets, while the address keeps them.
        QTest::newRow("IPv6 loopback") << "http://[::1]/x" << "::1" << "http://[::1]/x";
        QTest::newRow("localhost") << "http://localhost:3000" << "localhost"
                                   << "http://localhost:3000";
        QTest::newRow("router") << "http://192.168.1.1/setup" << "192.168.1.1"
                                << "http://192.168.1.1/setup";
        QTest::newRow("mDNS name") << "http://printer.local/" << "printer.local"
                                   << "http://printer.local/";
        // A numeric address is not doubtful by itself; only this machine and local ranges are
        // asked about.
        QTest::newRow("public address") << "http://93.184.216.34/" << "" << "";
    }
    void doubtfulLinksAskFirst()
    {
        QFETCH(QString, link);
        QFETCH(QString, host);
        QFETCH(QString, address);
        RecordingOpener opener;
        QList<LinkDoubt> asked;
        QList<QUrl> held;
        // No navigator is needed, since none of these links is on a host from testHosts.
        openLink(link, nullptr, opener,
                 [&](const LinkDoubt &doubt, const QUrl &url) {
                     asked << doubt;
                     held << url;
                 },
                 testHosts());
        // Rows without a host expect no question and exactly one open; the checks further down are
        // for doubtful links only.
        if (host.isEmpty()) {
            QVERIFY(asked.isEmpty());
            QCOMPARE(opener.opened.size(), 1);
            return;
        }
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().host, host);
        QCOMPARE(asked.first().address, address);
        // What opens once agreed is what was shown.
        QCOMPARE(held.first().toString(QUrl::FullyEncoded), address);
        // Without anyone to ask, it does not open.
        openLink(link, nullptr, opener, {}, testHosts());
        QVERIFY(opener.opened.isEmpty());
    }

    // The view's side: the link is shown without its bidirectional controls, a tap asks through
    // the one gate in the interface language, and only "Open" opens it (once).
    void modelAsksBeforeDoubtfulLink()
    {
        LinkifiedTextModel model;
        LinkGate &gate = LinkGate::instance();
        QSignalSpy asked(&gate, &LinkGate::asked);
        model.setText(u"see https://files.example/\u202Egpj.exe now"_s);
        // The control is removed from the shown text only. The question below still has it as
        // %E2%80%AE, and the URL that finally opens keeps it too.
        QVERIFY(!model.html().contains(QChar(0x202E)));
        QVERIFY(model.html().contains(u">https://files.example/gpj.exe</a>"));
        RecordingOpener opener;
        // Refuses first, then agrees. The second tap has to ask again, so a refusal neither
        // disables the link nor is remembered as an answer.
        for (const bool open : {false, true}) {
            // "0" is the link's index in the model, the same value its anchor carries as href.
            model.activate(QStringLiteral("0"), nullptr, opener);
            QCOMPARE(asked.count(), open ? 2 : 1);
            QVERIFY(opener.opened.isEmpty());
            QVERIFY(gate.question().contains(u"https://files.example/%E2%80%AEgpj.exe"));
            // The answer carries no opener, so the gate uses the one passed with the tap. That
            // object has to live until the question is answered.
            gate.answer(open);
            QVERIFY(gate.question().isEmpty());
        }
        QCOMPARE(opener.opened,
                 QList<QUrl>{QUrl(u"https://files.example/\u202Egpj.exe"_s)});
        gate.answer(true); // nothing waits any more
        QCOMPARE(opener.opened.size(), 1);
    }

    // The gate on its own (what bot replies, link previews and shared links call): a plain
    // link opens at once; a later question replaces one left unanswered, so "Open" opens only
    // the link the person was shown last.
    void gateOpensPlainAsksDoubtful()
    {
        LinkGate &gate = LinkGate::instance();
        RecordingOpener opener;
        gate.open(u"https://orvelid.example/a"_s, QUrl(u"https://orvelid.example/a"_s), opener);
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(u"https://orvelid.example/a"_s)});
        QVERIFY(gate.question().isEmpty());

        // This question is left open on purpose, so that the next one has something to replace.
        gate.open(u"http://127.0.0.1:9/x"_s, QUrl(u"http://127.0.0.1:9/x"_s), opener);
        const QUrl lookAlike(u"https://\u0430pp.orvelid.example/pay"_s);
        gate.open(lookAlike.toString(), lookAlike, opener);
        QVERIFY(gate.question().contains(u"xn--pp-6kc.orvelid.example"));
        // Still only the plain link from the start: replacing a question does not open the link it
        // was about.
        QCOMPARE(opener.opened.size(), 1);
        gate.answer(true);
        QCOMPARE(opener.opened.size(), 2);
        QCOMPARE(opener.opened.last(), lookAlike);
    }

    // A link whose shown text reads as an address on another host (a bot's Markdown link)
    // asks first, naming the real host; a text naming the same site, or no address at all,
    // opens at once.
    void shownAddressOfAnotherHostAsks_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("asks");
        // The text names one host and the target another, so the question has to name the target's
        // host.
        QTest::newRow("another host") << u"https://mybank.example"_s << u"https://evil.example/login"_s << true;
        QTest::newRow("bare domain of another host") << u"mybank.example/login"_s << u"https://evil.example/"_s << true;
        // The target's host starts with the whole shown text, so a prefix comparison would wrongly
        // take the two for the same site.
        QTest::newRow("subdomain of another host") << u"mybank.example"_s << u"https://mybank.example.evil.test/"_s << true;
        QTest::newRow("same host") << u"https://mybank.example/a"_s << u"https://mybank.example/b"_s << false;
        QTest::newRow("www of the same site") << u"www.mybank.example"_s << u"https://mybank.example/"_s << false;
        QTest::newRow("words") << u"Open the report"_s << u"https://evil.example/"_s << false;
        // Has a dot but does not read as an address, so there is no host to compare with the
        // target's.
        QTest::newRow("a number") << u"1.5"_s << u"https://evil.example/"_s << false;
    }
    void shownAddressOfAnotherHostAsks()
    {
        QFETCH(QString, shown);
        QFETCH(QString, target);
        QFETCH(bool, asks);
        LinkGate &gate = LinkGate::instance();
        // The gate outlives each row, so a question left waiting would still be there for a row
        // that expects none.
        gate.answer(false);
        RecordingOpener opener;
        gate.open(target, QUrl(target), opener, shown);
        // Covers both kinds of row: when a question is expected nothing may have opened yet,
        // otherwise the link must have opened already.
        QCOMPARE(opener.opened.isEmpty(), asks);
        QCOMPARE(gate.question().contains(QUrl(target).host()), asks);
        // Refusing clears the gate before the local opener goes away, and the count below shows
        // that the refusal itself opened nothing.
        gate.answer(false);
        QVERIFY(opener.opened.size() == (asks ? 0 : 1));
    }

    // The room code read back from the location is the whole decoded segment.
    void roomCodeReadsBackWhole()
    {
        // %26 and %3D stand for & and =, and %20 for a space. The plus is a plain character in a
        // path and has to come back as a plus, not as the space it means in form data.
        const LinkAction action =
            linkActionFor(QStringLiteral("https://app.orvel.test/room/a%26b%3Dc+d%20e"), testHosts());
        QCOMPARE(action.kind, LinkAction::Kind::Go);
        // The query is taken in encoded form because a decoded & would split the value:
        // "publicCode=a&b=c+d e" would read as two items.
        const QUrlQuery query(QUrl(action.location).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("publicCode"), QUrl::FullyDecoded),
                 QStringLiteral("a&b=c+d e"));
    }

    // Message text rendered as markup (HTML from a message taking effect, an href carrying a
    // URL), and links inside styled runs becoming tappable.
    void modelEscapesAndIndexesLinks()
    {
        LinkifiedTextModel model;
        model.setText(QStringLiteral("<img src=x> <b>hi</b> & https://a.example/?q=\"1\""));
        QVERIFY(!model.isPlain());
        QVERIFY(!model.html().contains(u"<img"));
        QVERIFY(!model.html().contains(u"<b>"));
        QVERIFY(model.html().contains(u"&lt;img src=x&gt;"));
        // The anchor carries the link's index instead of its address, and activate looks the link
        // up by that index, so nothing from the message ends up in an href.
        QVERIFY(model.html().contains(u"<a href=\"0\""));
        QVERIFY(!model.html().contains(u"href=\"http"));

        // The markup is switched on after the text is set, so the setter has to rebuild the HTML
        // by itself.
        model.setText(QStringLiteral("**bold a.example** and b.example"));
        model.setRichMarkup(true);
        QVERIFY(model.html().contains(u"bold a.example"));
        // The address inside the bold run gets no index, so index 0 belongs to b.example and there
        // is no index 1.
        QVERIFY(model.isTappable(QStringLiteral("0")));
        QVERIFY(!model.isTappable(QStringLiteral("1")));
        RecordingOpener opener;
        model.activate(QStringLiteral("0"), nullptr, opener);
        QCOMPARE(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://b.example"))}));

        // Switching the markup off has to bring the typed asterisks back, so the model must still
        // have the original text.
        model.setRichMarkup(false);
        QVERIFY(model.html().contains(u"**bold "));
    }

    // Spoilers hidden again after a rebuild, mention taps with the at sign, plain mode chosen
    // while something is tappable.
    void spoilersAndMentions()
    {
        LinkifiedTextModel model;
        model.setRichMarkup(true);
        model.setText(QStringLiteral("a ||secret|| b"));
        QVERIFY(model.html().contains(u"secret</a>"));
        RecordingOpener opener;
        model.activate(QStringLiteral("0"), nullptr, opener);
        // The tap goes by anchor index 0 while the revealed list holds 1, so the two numberings
        // must not be mixed up.
        QCOMPARE(model.revealedSpoilers(), QList<int>{1});
        // The spoiler was the only thing to tap; once revealed it is ordinary text and its index
        // is no longer valid.
        QVERIFY(!model.isTappable(QStringLiteral("0")));
        model.setColor(Qt::red); // a rebuild keeps what was revealed
        QVERIFY(model.html().contains(u"secret"));
        QVERIFY(!model.html().contains(u"<a "));
        QVERIFY(opener.opened.isEmpty());

        LinkifiedTextModel mentions;
        QSignalSpy tapped(&mentions, &LinkifiedTextModel::mentionTapped);
        mentions.setDetectMentions(true);
        mentions.setText(QStringLiteral("@anna"));
        QVERIFY(mentions.isPlain()); // shown styled but not tappable
        // Detecting mentions only styles them. This second switch makes them tappable, and with it
        // the text stops counting as plain.
        mentions.setMentionsTappable(true);
        QVERIFY(!mentions.isPlain());
        mentions.activate(QStringLiteral("0"), nullptr, opener);
        QCOMPARE(tapped.count(), 1);
        // The signal carries the name without its at sign.
        QCOMPARE(tapped.first().first().toString(), QStringLiteral("anna"));
        // An index with nothing behind it and a value that is no index are both ignored: there is
        // no further signal, and the address passed as a value is not opened.
        mentions.activate(QStringLiteral("7"), nullptr, opener);
        mentions.activate(QStringLiteral("https://x.example"), nullptr, opener);
        QCOMPARE(tapped.count(), 1);
        QVERIFY(opener.opened.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated meta-object code has to be
// included after it, as the next line does; without that include the class would not link.
ORVEL_TEST(TstLinkify)
#include "tst_linkify.moc"
