/*
 * Checks how a chat room turns message text and service answers into what it shows. Bot replies
 * are parsed and compared as one-line summaries, and their links and action buttons are tapped
 * against recorders instead of a browser or a service. Previews, polls and transcripts run over
 * fake requests, many of them held at a gate so that the waiting state can be looked at before the
 * answer comes. The last class builds the QML views and changes their rows and width between two
 * frames. The link opener, preview cache, locale and action guard are shared by the whole process,
 * so tests set or reset them around their own work.
 */
#include "core/url_scheme/url_opener.h"
#include "features/messenger/presentation/chat_room/bot_content.h"
#include "features/messenger/presentation/chat_room/room_content.h"
#include "l10n/localization.h"
#include "qml/link_gate.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QQmlComponent>
#include <functional>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// The square brackets are part of the caption, so a test completes a recording link by appending
// just the address in parentheses.
const QString kRecording = QStringLiteral("[\u25B6 \u0421\u043B\u0443\u0448\u0430\u0442\u044C / "
                                          "\u0421\u043A\u0430\u0447\u0430\u0442\u044C]");

// The blocks in one line: "kind:html" joined by " | "; table rows as [a;b].
QString summary(const BotContent &c)
{
    // Indexed by the numeric value of the block's kind, so the order here has to follow the enum,
    // and a kind added there needs its name added at the same place.
    static const char *kinds[] = {"p", "h", "li", "code", "table", "hr"};
    QStringList out;
    for (const BotBlock &b : c.blocks) {
        QString s = QString::fromLatin1(kinds[int(b.kind)]);
        if (b.kind == BotBlock::Kind::Heading)
            s += QString::number(b.level);
        // A task of 1 or 0 is a ticked or an open box and prints as [1] or [0]. A negative one is
        // an ordinary item, which prints its marker instead: "3. a" becomes "li3.:a".
        if (b.kind == BotBlock::Kind::ListItem)
            s += b.task >= 0 ? QStringLiteral("[%1]").arg(b.task) : b.marker;
        // Any depth above zero gives a single ">", so a summary does not tell a nested quote from
        // a plain one.
        if (b.quoteDepth)
            s += QStringLiteral(">");
        s += u':' + b.html;
        for (const QStringList &row : b.rows)
            s += u'[' + row.join(u';') + u']';
        out << s;
    }
    return out.join(QStringLiteral(" | "));
}

// UrlOpener::setInstance() is handed the address of a local one, so the instance has to be set
// back to null before the test function ends.
struct RecordingOpener final : UrlOpener
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Lets a fake request finish when the test says so.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // Releases every request waiting at that moment and is not remembered: a request started
    // afterwards waits for an emission of its own, as the second run in transcripts() does.
    void opened();
};

} // namespace

// The bot reply's tag language, its Markdown blocks, action buttons and links.
class TstBotContent : public QObject
{
    Q_OBJECT

private slots:
    void tagsAndBlocks_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("blocks");
        const QString red = QStringLiteral("<span style=\"color:#dc2626\">");
        // The label stops at the first "]", so the action is "a" and the rest, "b]", stays behind
        // as ordinary text.
        QTest::newRow("action ends at first bracket") << "[ACTION:a]b]" << QStringList{"a"} << "p:b]";
        QTest::newRow("empty action stays text") << "[ACTION:]" << QStringList{} << "p:[ACTION:]";
        QTest::newRow("actions alone draw no body")
            << "[ACTION:\U0001F4CB Сводка]\n[ACTION:Стоп]" << QStringList{"\U0001F4CB Сводка", "Стоп"} << "";
        QTest::newRow("listen tag vanishes") << "a[LISTEN:call-1]b" << QStringList{} << "p:ab";
        QTest::newRow("hot keeps markdown literal")
            << "[HOT]**x**[/HOT] **y**" << QStringList{} << "p:" + red + "**x**</span> <b>y</b>";
        QTest::newRow("badge inside hot is literal")
            << "[HOT]a [HOT_BADGE]b[/HOT_BADGE][/HOT]" << QStringList{}
            << "p:" + red + "a [HOT_BADGE]b[/HOT_BADGE]</span>";
        QTest::newRow("cold and named colours")
            << "[COLD]c[/COLD][C:green]g[/C]" << QStringList{}
            << "p:<span style=\"color:#1570d6\">c</span><span style=\"color:#16a34a\">g</span>";
        QTest::newRow("unknown colour stays") << "[C:purple]x[/C]" << QStringList{} << "p:[C:purple]x[/C]";
        QTest::newRow("colour name is case-sensitive") << "[C:Red]x[/C]" << QStringList{} << "p:[C:Red]x[/C]";
        // Opening and closing tag have to stand in the same block. Split by a blank line, both
        // halves stay as typed and no colour is applied.
        QTest::newRow("pair split over paragraphs")
            << "[HOT]a\n\nb[/HOT]" << QStringList{} << "p:[HOT]a | p:b[/HOT]";
        QTest::newRow("pair split over list items")
            << "- [HOT]a\n- b[/HOT]" << QStringList{} << "li\u2022:[HOT]a | li\u2022:b[/HOT]";
        QTest::newRow("raw html shows its characters")
            << "<b>x</b>" << QStringList{} << "p:&lt;b&gt;x&lt;/b&gt;";
        QTest::newRow("tag inside code is literal")
            << "`[HOT]x[/HOT]`" << QStringList{}
            << "p:<span style=\"font-family:'monospace'; background-color:#eceff3\">[HOT]x[/HOT]</span>";
        QTest::newRow("fenced code keeps tags")
            << "```\n[HOT]x[/HOT] <i>\n```" << QStringList{} << "code:[HOT]x[/HOT] <i>";
        // Five hashes are reported as level 3, so a block's level is not simply the number of
        // hashes. The rule has no text, which leaves "hr:" with nothing after it.
        QTest::newRow("headings, rule, quote")
            << "# A\n##### B\n\n---\n\n> q" << QStringList{} << "h1:A | h3:B | hr: | p>:q";
        // Numbers are kept as the author typed them, so a list starting at 3 goes on with 4 rather
        // than being counted from 1.
        QTest::newRow("ordered and task lists")
            << "3. a\n4. b\n\n- [x] done\n- [ ] open" << QStringList{}
            << "li3.:a | li4.:b | li[1]:done | li[0]:open";
        // A table has no html of its own, so its rows follow the colon directly. The header is the
        // first row and the line of dashes is not a row at all.
        QTest::newRow("table with a coloured cell")
            << "| a | b |\n|---|---|\n| 1 | [HOT]2[/HOT] |" << QStringList{}
            << "table:[a;b][1;" + red + "2</span>]";
        QTest::newRow("single line break is drawn") << "a\nb" << QStringList{} << "p:a<br/>b";
        QTest::newRow("footnote definition stays text")
            << "x[^1]\n\n[^1]: note" << QStringList{} << "p:x[^1] | p:[^1]: note";
        // The address is not written into the html. The anchor names the link by its place among
        // the reply's links, and openLink() takes that same name.
        QTest::newRow("image is its alt text as a link")
            << "![chart](https://img/x.png)" << QStringList{} << "p:<a href=\"link:0\">chart</a>";
    }
    void tagsAndBlocks()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, actions);
        QFETCH(QString, blocks);
        const BotContent c = BotContentParser::parse(content);
        QCOMPARE(c.actions, actions);
        QCOMPARE(summary(c), blocks);
    }

    // Only the fixed caption makes a player; two links give two players in text order.
    void recordings()
    {
        const BotContent c = BotContentParser::parse(
            "Call summary\n" + kRecording + "(https://rec/1.mp3) " + kRecording +
            "(https://rec/2.mp3)\n[Listen](https://rec/3.mp3)\n[ACTION:OK]");
        QCOMPARE(c.recordings, (QStringList{"https://rec/1.mp3", "https://rec/2.mp3"}));
        QCOMPARE(c.actions, QStringList{"OK"});
        // Recordings do not use up link numbers: of the three addresses only the third is a link,
        // and it comes first in the list.
        QCOMPARE(c.links, QStringList{"https://rec/3.mp3"});
        // An address that became a player must not be drawn in the body a second time.
        QVERIFY(!summary(c).contains(u"rec/1"));
    }

    // A badge is an inline picture of our provider in the theme's colour; dark changes it.
    void badgesAndPalette()
    {
        const BotContent light = BotContentParser::parse("[B:green]ok[/B] [COLD_BADGE]c[/COLD_BADGE]");
        QVERIFY(summary(light).contains(ColorBadgeBuilder::imageSource("ok", "green", false)));
        // This tag carries no colour name and gives the same picture as a badge that asks for
        // "blue".
        QVERIFY(summary(light).contains(ColorBadgeBuilder::imageSource("c", "blue", false)));
        const BotContent dark = BotContentParser::parse("[HOT]x[/HOT]", true);
        QCOMPARE(summary(dark), "p:<span style=\"color:#ef4444\">x</span>");
        // QColor keeps alpha as an integer, so 0.35 comes back slightly off and is compared with a
        // tolerance.
        QVERIFY(qAbs(MarkdownColorPalette::badgeBorder("yellow", true)->alphaF() - 0.35) < 0.001);
        // rgb() leaves the alpha out, so this compares the tint alone, however transparent the
        // background is.
        QCOMPARE(MarkdownColorPalette::badgeBackground("red", false)->rgb(), QColor(0xDC2626).rgb());
        QVERIFY(!MarkdownColorPalette::textColor("purple", false));

        BotBadgeImageProvider provider;
        QSize size;
        const QString id = ColorBadgeBuilder::imageSource("ok", "green", false).section(u'/', 3);
        const QImage image = provider.requestImage(id, &size, {});
        QVERIFY(!image.isNull());
        QCOMPARE(size, image.size());
    }

    void styles_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("emoji before word") << "\U0001F4CB Сводка" << "list_alt";
        QTest::newRow("wallet") << "\U0001F4B0 Баланс" << "account_balance_wallet";
        // The emoji alone decides here, as no word follows it.
        QTest::newRow("bank") << "\U0001F3E6" << "account_balance";
        QTest::newRow("refresh") << "\U0001F504 Ещё" << "refresh";
        QTest::newRow("headphones") << "\U0001F3A7 Слушать" << "headphones";
        // Case is ignored for Cyrillic letters too, not just for Latin ones.
        QTest::newRow("stop any case") << "СТОП" << "stop";
        QTest::newRow("enough") << "Достаточно" << "stop";
        QTest::newRow("summary word") << "Итоги дня" << "analytics";
        QTest::newRow("continue") << "Продолжить" << "play_arrow";
        QTest::newRow("search english") << "Search more" << "search";
        QTest::newRow("search russian") << "Ищи дальше" << "search";
        // A label that matches no emoji and no word falls back to this icon, so an unknown action
        // still gets a picture.
        QTest::newRow("anything else") << "Да" << "check";
    }
    void styles()
    {
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QCOMPARE(pickStyle(label).icon, icon);
    }

    // An empty second column means that the address is refused.
    void links_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened");
        QTest::newRow("bare host and path") << "example.com/x" << "https://example.com/x";
        QTest::newRow("host starting with http") << "httpbin.org" << "https://httpbin.org";
        // The expected text goes through QUrl as well, because QUrl turns the scheme into lower
        // case.
        QTest::newRow("upper-case scheme") << "HTTP://x.y" << QUrl("HTTP://x.y").toString();
        // By URL syntax the part before the colon could be a scheme, as it is in the javascript
        // row below. Here it has to be read as a host with a port.
        QTest::newRow("host and port") << "localhost:8080/a" << "https://localhost:8080/a";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        // Shares its first letters with a web scheme but is another one, so the scheme has to
        // match as a whole.
        QTest::newRow("httpx scheme") << "httpx://a.b" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("empty") << "" << "";
    }
    void links()
    {
        QFETCH(QString, target);
        QFETCH(QString, opened);
        const std::optional<QUrl> url = botLinkTarget(target);
        QCOMPARE(url ? url->toString() : QString(), opened);
    }

    // A tapped link names its run; only a web address reaches the browser.
    void linkTapOpensThroughOpener()
    {
        RecordingOpener opener;
        UrlOpener::setInstance(&opener);
        BotContentModel model;
        // The bare address at the end becomes a link too, which makes three: link:0, link:1 and
        // link:2.
        model.setContent("[a](example.com) [b](javascript:alert(1)) www.site.org");
        model.openLink("link:0");
        // Of the five taps two open something. This one finds its link but the scheme is refused,
        // link:9 is past the last link, and the final call passes an address where a link name is
        // expected.
        model.openLink("link:1");
        model.openLink("link:2");
        model.openLink("link:9");
        model.openLink("javascript:alert(1)");
        // Done before the comparisons, because a failing QCOMPARE returns at once and would leave
        // the process pointing at a destroyed opener.
        UrlOpener::setInstance(nullptr);
        QCOMPARE(opener.opened.size(), 2);
        QCOMPARE(opener.opened[0], QUrl("https://example.com"));
        QCOMPARE(opener.opened[1].host(), "www.site.org");
    }

    // A bot's link and a link preview that are not plainly what they show open only through
    // the gate's question, which names the real host; Cancel opens nothing.
    void doubtfulLinksAskFirst()
    {
        RecordingOpener opener;
        UrlOpener::setInstance(&opener);
        LinkGate &gate = LinkGate::instance();
        BotContentModel bot;
        // Whatever stands before "@" in an address is user information, so the first link goes to
        // evil.test even though it begins like another host.
        bot.setContent("[your bank](https://app.orvelid.example@evil.test/x) "
                       "[https://mybank.example](https://evil.example/login)");
        LinkPreviewController preview;
        preview.setUrl(QStringLiteral("https://\u0430pp.orvelid.example/pay"));
        const std::pair<std::function<void()>, QString> taps[] = {
            {[&] { bot.openLink("link:0"); }, "evil.test"},
            // The text reads as one address, the link goes to another.
            {[&] { bot.openLink("link:1"); }, "evil.example"},
            {[&] { preview.open(); }, "xn--pp-6kc.orvelid.example"},
        };
        for (const auto &[tap, host] : taps) {
            // Cancel comes first, then the same tap again with consent, so each link has to ask a
            // second time after being turned down.
            for (const bool open : {false, true}) {
                tap();
                QVERIFY2(gate.question().contains(host), qPrintable(gate.question()));
                // Checked while the question is still open. On the second pass it also proves that
                // the earlier Cancel opened nothing.
                QVERIFY(opener.opened.isEmpty());
                gate.answer(open);
            }
            QCOMPARE(opener.opened.size(), 1);
            // EncodeUnicode returns the host in its ASCII form, the spelling used in the table
            // above.
            QCOMPARE(opener.opened.first().host(QUrl::EncodeUnicode), host);
            opener.opened.clear();
        }
        UrlOpener::setInstance(nullptr);
    }

    // One guard for all bot messages: a second tap within 1.5 s, on another message, is dropped.
    void actionGuardIsProcessWide()
    {
        ScopedFakeClock time;
        // The guard outlives a single test, so a tap remembered from elsewhere could block the
        // first one here. The reset at the end does the same for whatever runs next.
        BotActionGuard::reset();
        QList<SendMessage> sent;
        RoomContentServices s;
        // std::get throws on any other kind of event, so this also checks that a tap sends a
        // message and nothing else.
        s.send = [&](MessengerEvent e) { sent << std::get<SendMessage>(e); };
        s.conversationId = "analyst-u1";
        s.topicId = "t1";
        BotContentModel first;
        BotContentModel second;
        first.setServices(s);
        second.setServices(s);
        QVERIFY(first.tapAction("\U0001F4CB Сводка"));
        // At 1499 ms the second tap is refused, and one millisecond later it goes through. A
        // refused tap therefore does not start the wait again, or the third one would still be
        // blocked.
        time.clock.advance(1499);
        QVERIFY(!second.tapAction("Стоп"));
        time.clock.advance(1);
        QVERIFY(second.tapAction("Стоп"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].content, "\U0001F4CB Сводка");
        QCOMPARE(sent[0].conversationId, "analyst-u1");
        QCOMPARE(sent[0].topicId, std::optional<QString>("t1"));
        QVERIFY(!sent[0].replyToId && !sent[0].fileUrl && !sent[0].silent);
        BotActionGuard::reset();
    }

    // Parsed bodies are kept by text and theme: the same reply in the other theme gets that
    // theme's colour, a theme switch of a shown reply too, and one made in QML gets the theme
    // it was given along with its text, whichever of the two was set first.
    void parsedBodyFollowsTheText()
    {
        const auto html = [](const BotContentModel &m) {
            const QVariantList blocks = m.blocks();
            return blocks.isEmpty() ? QString() : blocks[0].toMap()[QStringLiteral("html")].toString();
        };
        const QString hot = QStringLiteral("[HOT]x[/HOT]");
        BotContentModel light;
        light.setContent(hot);
        BotContentModel dark;
        dark.setDark(true);
        // Same text as the first model but the other theme. If bodies were kept by text alone,
        // this one would get the light colour.
        dark.setContent(hot);
        QVERIFY(html(light).contains(u"#dc2626"));
        QVERIFY(html(dark).contains(u"#ef4444"));
        // Created after the first setContent(), so it counts the theme switch and not the original
        // text.
        QSignalSpy changed(&light, &BotContentModel::contentChanged);
        light.setDark(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(html(light), html(dark));
        light.setContent(QStringLiteral("[HOT]y[/HOT]"));
        QVERIFY(html(light).contains(u">y<"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // QML sets the properties one after another, so a body parsed too early with the default
        // theme would show in one of the two orders.
        for (const char *order : {"content: \"[HOT]z[/HOT]\"; dark: true",
                                  "dark: true; content: \"[HOT]z[/HOT]\""}) {
            QQmlComponent c(&engine);
            c.setData(QByteArray("import OrvelId.Messenger\nBotContentModel { ") + order + " }\n",
                      QUrl(QStringLiteral("qrc:/bot.qml")));
            std::unique_ptr<QObject> o(c.create());
            QVERIFY2(o, qPrintable(c.errorString()));
            const auto *made = qobject_cast<BotContentModel *>(o.get());
            QVERIFY(html(*made).contains(u"#ef4444"));
            QVERIFY(html(*made).contains(u">z<"));
        }
    }
};

// The analyst's report line, addresses for previews, typing dots, and the preview, poll and
// transcript logic over fake requests.
class TstRoomContent : public QObject
{
    Q_OBJECT

    Gate m_gate;
    // Counted when a request starts, before it waits at the gate, so requests still running are
    // included.
    int m_previewCalls = 0;
    QList<QString> m_paths;

    // Holds what the preview cards and the poll's "voted by me" need. Tests that load polls or
    // transcripts add their own functions to the returned copy.
    RoomContentServices services()
    {
        RoomContentServices s;
        s.linkPreview = [this](QString url) { return preview(url); };
        s.currentUserId = [] { return std::optional<QString>("u1"); };
        return s;
    }
    // Takes the address by value: the coroutine keeps its own copy, which it still reads after the
    // gate has opened and the caller has moved on.
    QCoro::Task<std::optional<Json>> preview(QString url)
    {
        ++m_previewCalls;
        co_await qCoro(&m_gate, &Gate::opened);
        // Words inside the address choose the outcome: "fail" throws, "none" gives no preview,
        // "bidi" gives awkward texts, and other addresses get an ordinary card.
        if (url.contains(u"fail"))
            throw std::runtime_error("502");
        if (url.contains(u"none"))
            co_return std::nullopt;
        // U+202E makes the letters after it display from right to left, so "gepj.exe" would read
        // as "exe.jpeg" on the screen.
        if (url.contains(u"bidi"))
            co_return Json{{"url", toStd(url)}, {"title", "Photo \u202Egepj.exe"},
                           {"siteName", "files\n.example"}, {"description", "a\n\n\n\nb"}};
        // The picture points at a local file on purpose, so that previewCacheSharesAnswers() can
        // check that it is not taken over.
        co_return Json{{"url", toStd(url)}, {"title", "T"}, {"imageUrl", "file:///etc/x.png"}};
    }

private slots:
    void init()
    {
        // Both settings last for the whole process. An address answered in one test would
        // otherwise come out of the cache in the next, and the expected number of calls would be
        // wrong.
        Localization::instance().setLocaleName(QStringLiteral("en"));
        LinkPreviewCache::instance().clear();
        m_previewCalls = 0;
        m_paths.clear();
    }
    void cleanupTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        LinkPreviewCache::instance().clear();
    }

    void seams_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("steps"); // "kind:count,..."
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("no steps") << "en" << "" << qint64(0) << "\u23F1 0s";
        QTest::newRow("1499 ms") << "en" << "" << qint64(1499) << "\u23F1 1s";
        // Time is rounded to the nearest whole second: 1499 ms gives 1s, 1500 ms gives 2s, and the
        // 12400 ms of the next row give 12s.
        QTest::newRow("1500 ms") << "en" << "" << qint64(1500) << "\u23F1 2s";
        // Steps keep the order they came in, and a kind with a count of zero is still listed, in
        // the plural. "think" gets the general "steps" wording, the same that the unknown kind
        // gets below.
        QTest::newRow("kinds in order")
            << "en" << "search:1,file:0,cmd:2,image:1,think:2"
            << qint64(12400)
            << "\U0001F50D 1 search \u00B7 \U0001F4C4 0 files \u00B7 \U0001F4BB 2 commands \u00B7 "
               "\U0001F3A8 1 image \u00B7 \u2699\uFE0F 2 steps \u00B7 \u23F1 12s";
        QTest::newRow("unknown kind singular") << "en" << "x:1" << qint64(0) << "\u2699\uFE0F 1 step \u00B7 \u23F1 0s";
        // Russian has three plural forms, and the counts 1, 2 and 0 pick one each.
        QTest::newRow("russian one, few, many")
            << "ru" << "search:1,file:2,cmd:0" << qint64(3000)
            << "\U0001F50D 1 поиск \u00B7 \U0001F4C4 2 файла \u00B7 \U0001F4BB 0 команд \u00B7 \u23F1 3 с";
    }
    void seams()
    {
        QFETCH(QString, locale);
        QFETCH(QString, steps);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        Localization::instance().setLocaleName(locale);
        AnalystSeam seam{"c", "m", {}, ms};
        // Without SkipEmptyParts an empty column would split into one empty string and so add a
        // step without a kind.
        for (const QString &step : steps.split(u',', Qt::SkipEmptyParts))
            seam.steps << SeamStep{step.section(u':', 0, 0), step.section(u':', 1).toLongLong()};
        QCOMPARE(seamText(seam, Localization::instance().current()), text);
    }

    void firstUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("first of two") << "see https://a.io/x and http://b.io" << "https://a.io/x";
        // A full stop is a legal character in a path, so it stays in the address, while the
        // closing angle bracket and parenthesis in the next rows end it.
        QTest::newRow("full stop kept") << "go to https://a.io/x." << "https://a.io/x.";
        QTest::newRow("angle brackets") << "<https://a.io/y>" << "https://a.io/y";
        QTest::newRow("parentheses") << "(see https://a.io/z)" << "https://a.io/z";
        // The scheme is recognised in any case, and the address is returned just as it was typed.
        QTest::newRow("letter case") << "HTTPS://A.io/Q" << "HTTPS://A.io/Q";
        QTest::newRow("no scheme") << "www.a.io" << "";
    }
    void firstUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(firstUrlIn(text).value_or(QString()), url);
    }

    void typingDots_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<QList<double>>("scales");
        // s per dot; opacity is 0.4 + 0.6 s.
        QTest::newRow("0") << 0.0 << QList<double>{0.5, 0.7, 0.9};
        // The rows follow one triangle wave with each dot a fifth of a cycle behind the one
        // before. Take p = v - 0.2 i, wrapped into 0 to 1: the scale is 0.5 + p up to the middle
        // and 1.5 - p after it. For v = 0.2 the dots have p = 0.2, 0 and 0.8, which gives 0.7, 0.5
        // and 0.7.
        QTest::newRow("0.2") << 0.2 << QList<double>{0.7, 0.5, 0.7};
        QTest::newRow("0.5") << 0.5 << QList<double>{1.0, 0.8, 0.6};
        QTest::newRow("0.9") << 0.9 << QList<double>{0.6, 0.8, 1.0};
    }
    void typingDots()
    {
        QFETCH(double, v);
        QFETCH(QList<double>, scales);
        for (int i = 0; i < 3; ++i) {
            const TypingDot d = typingDot(v, i);
            QVERIFY2(qAbs(d.scale - scales[i]) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY(qAbs(d.opacity - (0.4 + 0.6 * scales[i])) < 1e-9);
        }
    }

    // Cards for one address share the answer once it arrived; one still waiting does not.
    void previewCacheSharesAnswers()
    {
        LinkPreviewController a, b, c;
        for (auto *p : {&a, &b, &c})
            p->setServices(services());
        a.setUrl("https://a.io");
        b.setUrl("https://a.io"); // shown while the first request runs: asks again
        QVERIFY(a.loading() && !a.hasPreview());
        QCOMPARE(m_previewCalls, 2);
        // One emission lets both waiting requests finish.
        emit m_gate.opened();
        QTRY_VERIFY(a.hasPreview() && b.hasPreview());
        QCOMPARE(a.title(), "T");
        QCOMPARE(a.imageUrl(), QUrl()); // only web pictures load
        c.setUrl("https://a.io");
        // True straight after setUrl(), with no turn of the event loop between, so the answer came
        // from the cache. The unchanged count below confirms it.
        QVERIFY(c.hasPreview() && !c.loading());
        QCOMPARE(m_previewCalls, 2);
    }

    // The service's title cannot be turned around or spread over lines.
    void previewTextsShownSafely()
    {
        LinkPreviewController card;
        card.setServices(services());
        card.setUrl("https://bidi.io");
        emit m_gate.opened();
        QTRY_VERIFY(card.hasPreview());
        // The direction mark is taken out and the letters keep their stored order, so the real
        // ending .exe stays visible.
        QCOMPARE(card.title(), QStringLiteral("Photo gepj.exe"));
        QCOMPARE(card.siteName(), QStringLiteral("files .example"));
        // A description may keep line breaks, but the run of four is cut to two, which is one
        // blank line. In the site name above, the break became a space.
        QCOMPARE(card.description(), QStringLiteral("a\n\nb"));
    }

    // A failed or "url"-less answer hides the card and is remembered.
    void previewFailuresAreRemembered()
    {
        LinkPreviewController fail, none;
        fail.setServices(services());
        none.setServices(services());
        fail.setUrl("https://fail.io");
        none.setUrl("https://none.io");
        emit m_gate.opened();
        QTRY_VERIFY(!fail.loading() && !none.loading());
        QVERIFY(!fail.hasPreview() && !none.hasPreview());
        LinkPreviewController again;
        again.setServices(services());
        again.setUrl("https://fail.io");
        // Neither loading nor shown right after setUrl(): the earlier failure is the answer, and
        // no third request is made.
        QVERIFY(!again.hasPreview() && !again.loading());
        QCOMPARE(m_previewCalls, 2);
    }

    // The cache keeps the addresses used last; the oldest one is asked again.
    void previewCacheIsBounded()
    {
        LinkPreviewCache &cache = LinkPreviewCache::instance();
        // The "<=" stores one address more than fits, numbers 0 to kCapacity, which pushes out
        // number 0. The stored nullopt is a remembered "no preview", and find() still has to
        // report such an address as known.
        for (int i = 0; i <= LinkPreviewCache::kCapacity; ++i)
            cache.store(QStringLiteral("https://h/%1").arg(i), std::nullopt);
        QCOMPARE(cache.size(), LinkPreviewCache::kCapacity);
        QVERIFY(!cache.find("https://h/0"));
        // Looking an address up counts as using it. Number 1 becomes the newest, so the next store
        // drops number 2 instead.
        QVERIFY(cache.find("https://h/1"));
        cache.store("https://h/new", Json{{"url", "x"}});
        QVERIFY(cache.find("https://h/1")); // used recently: kept
        QVERIFY(!cache.find("https://h/2"));
    }

    // The poll loads once, a vote posts the option id and the answer replaces the poll; a
    // failed vote changes nothing; ids are single path segments.
    void pollLoadsAndVotes()
    {
        // The third option has no id and could not be voted for, so two options are expected. The
        // slash in "o/1" is there to test how ids go into a path.
        Json current = Json::parse(R"({"question":"Lunch?","isMultiple":true,"options":[
            {"id":"o/1","text":"Soup","votes":[{"userId":"u2"}]},{"id":"o2","text":"Salad"},{"text":"no id"}]})");
        bool failVote = false;
        RoomContentServices s = services();
        s.get = [&](QString path) -> QCoro::Task<Json> {
            m_paths << "GET " + path;
            co_return current;
        };
        s.post = [&](QString path, Json) -> QCoro::Task<Json> {
            m_paths << "POST " + path;
            if (failVote)
                throw std::runtime_error("500");
            // Leaves out "isMultiple" and the second option's text. Since the answer replaces the
            // poll as a whole, these become false and empty rather than keeping their old values.
            co_return Json::parse(R"({"question":"Lunch?","options":[
                {"id":"o/1","text":"Soup","votes":[{"userId":"u2"},{"userId":"u1"}]},{"id":"o2","votes":[{"userId":"u3"}]}]})");
        };
        PollController poll;
        poll.setServices(s);
        poll.setMessageId("m/1");
        QTRY_VERIFY(!poll.loading());
        QVERIFY(poll.available() && poll.isMultiple());
        QCOMPARE(poll.totalVotes(), 1);
        QVariantList options = poll.options();
        QCOMPARE(options.size(), 2);
        // A share is a fraction from 0 to 1, not a percentage: this option holds the only vote, so
        // it gets 1.0.
        QCOMPARE(options[0].toMap()["share"].toDouble(), 1.0);
        QCOMPARE(options[1].toMap()["count"].toInt(), 0);
        QCOMPARE(options[1].toMap()["share"].toDouble(), 0.0);

        poll.vote("o/1");
        QTRY_COMPARE(poll.totalVotes(), 3);
        QVERIFY(!poll.isMultiple());
        options = poll.options();
        // Found by looking for the current user's id, u1, among the voters. Only the first option
        // has it in the new answer.
        QVERIFY(options[0].toMap()["votedByMe"].toBool());
        QVERIFY(!options[1].toMap()["votedByMe"].toBool());
        QCOMPARE(options[1].toMap()["text"].toString(), QString());

        failVote = true;
        // Of these three votes only "o2" makes a request. The empty id and ".." would change the
        // path instead of naming an option, so the total stays at three requests: one load and two
        // votes.
        poll.vote("o2");
        poll.vote("");
        poll.vote("..");
        QTRY_COMPARE(m_paths.size(), 3);
        QCOMPARE(poll.totalVotes(), 3);
        // The slashes inside the ids become %2F. Left as they are, each would split the id into
        // two path segments.
        QCOMPARE(m_paths, (QList<QString>{"GET /messenger/messages/m%2F1/poll",
                                          "POST /messenger/polls/o%2F1/vote",
                                          "POST /messenger/polls/o2/vote"}));
    }

    // When the service cannot answer the poll, the one the message carries after "[POLL]" is
    // shown (a poll just made); a message without a usable one, or not loaded, is unavailable.
    void pollFailure_data()
    {
        QTest::addColumn<QVariant>("content"); // the loaded message's text; invalid: not loaded
        QTest::addColumn<QString>("question"); // empty: unavailable
        QTest::newRow("not loaded") << QVariant() << "";
        // The second option has a number where a list of votes is expected. The poll is still
        // shown, and the option counts as having no votes.
        QTest::newRow("carried poll")
            << QVariant(R"([POLL]{"question":"Tea?","options":[{"id":"p-o1","text":"Yes","votes":[]},{"id":"p-o2","text":"No","votes":0}]})")
            << "Tea?";
        QTest::newRow("no options") << QVariant(R"([POLL]{"question":"Tea?"})") << "";
        QTest::newRow("not JSON") << QVariant("[POLL]{question") << "";
        // Complete poll data but without the leading tag, so it is ordinary message text and not a
        // poll.
        QTest::newRow("not a poll") << QVariant(R"({"question":"Tea?","options":[{"id":"a"}]})") << "";
        QTest::newRow("too deep") << QVariant(QStringLiteral("[POLL]") + QString(40, u'[') + QString(40, u']')) << "";
    }
    void pollFailure()
    {
        QFETCH(QVariant, content);
        QFETCH(QString, question);
        RoomContentServices s = services();
        // The co_return is never reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself rather than appear where the result is awaited.
        s.get = [](QString) -> QCoro::Task<Json> { throw std::runtime_error("404"); co_return Json(); };
        s.messageContent = [content](const QString &id) -> std::optional<QString> {
            if (id != u"m1" || !content.isValid())
                return std::nullopt;
            return content.toString();
        };
        PollController poll;
        poll.setServices(s);
        poll.setMessageId("m1");
        QTRY_VERIFY(!poll.loading());
        QCOMPARE(poll.available(), !question.isEmpty());
        QCOMPARE(poll.question(), question);
        QCOMPARE(poll.totalVotes(), 0);
        if (poll.available())
            QCOMPARE(poll.options().size(), 2);
    }

    // Metadata shows at once; an empty answer says nothing was heard; a failure offers a retry.
    void transcripts()
    {
        int calls = 0;
        bool fail = true;
        RoomContentServices s = services();
        s.transcribe = [&](QString id) -> QCoro::Task<QString> {
            ++calls;
            co_await qCoro(&m_gate, &Gate::opened);
            if (fail)
                throw std::runtime_error("500");
            // An answer of blanks alone counts as nothing heard, which is why "v-empty" returns
            // two spaces and not an empty string.
            co_return id == u"v-empty" ? QString("  ") : QString("hello");
        };
        const auto &texts = Localization::instance().current();

        VoiceTranscriptController known;
        known.setServices(s);
        known.setMessageId("v1");
        known.setMetadataTranscript(QStringLiteral("from metadata"));
        QCOMPARE(known.state(), int(VoiceTranscriptController::Transcript));
        QCOMPARE(known.text(), "from metadata");
        // With a transcript already known, run() must not send a request.
        known.run();
        QCOMPARE(calls, 0);

        VoiceTranscriptController t;
        t.setServices(s);
        t.setMessageId("v2");
        QCOMPARE(t.text(), texts.chatTranscribeVoice());
        t.run();
        QCOMPARE(t.state(), int(VoiceTranscriptController::Busy));
        QCOMPARE(t.text(), texts.chatTranscribing());
        emit m_gate.opened();
        QTRY_VERIFY(t.failed());
        // A failure goes back to the same state as before the first try. failed() and the text are
        // what tell the two apart.
        QCOMPARE(t.state(), int(VoiceTranscriptController::Offer));
        QCOMPARE(t.text(), texts.chatTranscribeFailed());
        fail = false;
        // A retry is the same call as the first try. It waits at the gate again, so it needs an
        // emission of its own.
        t.run();
        emit m_gate.opened();
        QTRY_COMPARE(t.state(), int(VoiceTranscriptController::Transcript));
        QCOMPARE(t.text(), "hello");
        QCOMPARE(calls, 2);

        VoiceTranscriptController empty;
        empty.setServices(s);
        empty.setMessageId("v-empty");
        empty.run();
        emit m_gate.opened();
        QTRY_COMPARE(empty.state(), int(VoiceTranscriptController::Empty));
        QCOMPARE(empty.text(), texts.chatTranscribeEmpty());

        // A list row reused for another voice note while a request runs: the new note is
        // offered afresh, and the old answer does not land on it.
        VoiceTranscriptController reused;
        reused.setServices(s);
        reused.setMessageId("v5");
        reused.run();
        QCOMPARE(reused.state(), int(VoiceTranscriptController::Busy));
        reused.setMessageId("v6");
        QCOMPARE(reused.state(), int(VoiceTranscriptController::Offer));
        // Now the request for v5 gets its "hello", while the controller already stands for v6.
        emit m_gate.opened();
        // The expected result is that nothing changes, so there is no condition to wait for. The
        // short wait gives a stray answer time to arrive.
        QTest::qWait(10);
        QCOMPARE(reused.state(), int(VoiceTranscriptController::Offer));
        QCOMPARE(reused.text(), texts.chatTranscribeVoice());
    }
};

ORVEL_TEST(TstBotContent)
ORVEL_TEST(TstRoomContent)
// Each of the room's new views builds on its own, without a room, in the module's engine.
class TstBotViews : public QObject
{
    Q_OBJECT

    Gate m_gate;

    // Walks the visual tree, a parent before its children, and also looks below items that match.
    // The result holds plain pointers that go stale once the rows are rebuilt, so the tests call
    // it again instead of keeping a list.
    static QList<QQuickItem *> rowsNamed(QQuickItem *from, QStringView prefix)
    {
        QList<QQuickItem *> rows;
        for (QQuickItem *child : from->childItems()) {
            if (child->objectName().startsWith(prefix))
                rows << child;
            rows << rowsNamed(child, prefix);
        }
        return rows;
    }
    static QList<QQuickItem *> optionRows(QQuickItem *from) { return rowsNamed(from, u"pollOption_"); }

    // A view of a type of the messenger's module, 300 wide in a shown window of its own.
    struct ShownView
    {
        // Members are destroyed in reverse order, so the view goes first while its window and
        // engine still exist. Moving the engine further down would break that.
        QQmlEngine engine;
        QQuickWindow window;
        std::unique_ptr<QObject> object;
        QQuickItem *view = nullptr;
    };
    // Fills an object the caller owns, since neither an engine nor a window can be copied. The
    // checks inside return from this function alone, so a caller has to ask currentTestFailed()
    // before it uses the view.
    static void show(ShownView &shown, const char *type)
    {
        shown.engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent c(&shown.engine);
        c.setData(QByteArray("import QtQuick\nimport OrvelId.Messenger\n") + type + " {}\n",
                  QUrl(QStringLiteral("qrc:/shown.qml")));
        shown.object.reset(c.create());
        QVERIFY2(shown.object, qPrintable(c.errorString()));
        shown.view = qobject_cast<QQuickItem *>(shown.object.get());
        QVERIFY(shown.view);
        shown.window.resize(400, 300);
        // This sets the visual parent only. The unique_ptr still owns the view.
        shown.view->setParentItem(shown.window.contentItem());
        shown.view->setWidth(300);
        shown.window.show();
        // A window that is not exposed may not draw at all, and the tests below depend on frames
        // and layout passes.
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    }

private slots:
    // A poll's placeholder rows go when its answer comes, and the bubble's width may change
    // before the next frame: the chat page hidden or shown in that same pass (leaving the chat,
    // coming back to it) changes the bubble's width. Before, the rows' layout still counted
    // the gone rows and the client crashed on that width.
    void pollRowsGoneThenResized_data()
    {
        QTest::addColumn<QString>("content"); // what the message carries after the failed load
        QTest::addColumn<int>("rows");
        QTest::newRow("unavailable") << R"([POLL]{"question":"Lunch?"})" << 0;
        QTest::newRow("carried poll")
            << R"([POLL]{"question":"Tea?","options":[{"id":"a","text":"Yes"},{"id":"b","text":"No"},{"id":"c","text":"Later"}]})"
            << 3;
    }
    void pollRowsGoneThenResized()
    {
        QFETCH(QString, content);
        QFETCH(int, rows);
        ShownView shown;
        show(shown, "PollWidget");
        if (QTest::currentTestFailed())
            return;
        QQuickItem *view = shown.view;
        auto *poll = shown.object->findChild<PollController *>();
        QVERIFY(poll);
        RoomContentServices s;
        // Waiting at the gate keeps the placeholder rows on screen. The failure afterwards makes
        // the poll fall back on the message's own content, which decides how many rows follow.
        s.get = [this](QString) -> QCoro::Task<Json> {
            co_await qCoro(&m_gate, &Gate::opened);
            throw std::runtime_error("404");
        };
        s.messageContent = [content](const QString &) { return std::optional<QString>(content); };
        poll->setServices(s);

        view->setProperty("messageId", QStringLiteral("m1"));
        // The placeholder rows, laid out.
        QTRY_COMPARE(optionRows(view).size(), 2);
        // The rows have taken the view's width, so a layout that knows them exists before they are
        // removed.
        QTRY_COMPARE(optionRows(view).constFirst()->width(), 300.0);

        // The answer and the width change in one pass, with no frame between them: only the
        // answer's own queued call and the rows' deletion are run, not the window's update.
        emit m_gate.opened();
        QCoreApplication::sendPostedEvents(&m_gate, QEvent::MetaCall);
        // Proves that the call above really delivered the answer. If it had not, the placeholders
        // would still be there and the width changes would test nothing.
        QVERIFY(!poll->loading());
        // Objects given to deleteLater() wait for the event loop, so their deletion is forced
        // here, for every receiver, ahead of the width change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both widths differ from the one before, because setting an equal width changes nothing
        // and would not reach the layout.
        view->setWidth(260);
        view->setWidth(320);

        QTRY_COMPARE(optionRows(view).size(), rows);
        for (QQuickItem *row : optionRows(view))
            QTRY_COMPARE(row->width(), 320.0);
        // The poll is available exactly when rows are left: no rows in the first case, three in
        // the second.
        QCOMPARE(poll->available(), rows > 0);
    }


    // A bot's reply made anew (a changed or streamed reply, a theme switch) while its width
    // changes in the same pass: its rows sit directly in a layout, which crashed reading a
    // destroyed row.
    void botRowsGoneThenResized()
    {
        ShownView shown;
        show(shown, "AiBotContent");
        if (QTest::currentTestFailed())
            return;
        QQuickItem *view = shown.view;
        view->setProperty("content", QStringLiteral("First\n\nSecond\n\n- item\n- item two\n\n> quoted\n\n"
                                                    "[Open](action:open)\n\nhttps://r.test/a.mp3"));
        // Two paragraphs, two list items, one quote, and the link and the address as a paragraph
        // each: seven blocks.
        QTRY_COMPARE(rowsNamed(view, u"botBlock").size(), 7);

        // Each new reply's rows replace the old ones, which are destroyed before any frame; the
        // width changes right after. A frame between replies, as a streamed reply has.
        for (int i = 0; i < 5; ++i) {
            // The number makes each reply's text different from the last, so each round really
            // replaces the rows.
            view->setProperty("content", QStringLiteral("Other %1\n\nmore\n\n1. one\n2. two").arg(i));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            view->setWidth(260 + i);
            view->setWidth(320 + i);
            // Set up before the frame is requested, so a frame drawn quickly is not missed.
            QSignalSpy drawn(&shown.window, &QQuickWindow::frameSwapped);
            shown.window.update();
            QVERIFY(drawn.wait());
        }
        QTRY_COMPARE(rowsNamed(view, u"botBlock").size(), 4);
        // The last round has i = 4, so the final width is 320 + 4 = 324. Four rows remain: two
        // paragraphs and two numbered items.
        for (QQuickItem *row : rowsNamed(view, u"botBlock"))
            QTRY_COMPARE(row->width(), 324.0);
    }

    void viewsLoad()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Each view is created with its default properties and no services, so its bindings have
        // to cope with having no content yet.
        for (const char *type : {"AnalystStreamingBubble", "TypingDots", "AiBotContent", "PollWidget",
                                 "LinkPreviewCard", "VoiceTranscript", "AnalystSeamWidget",
                                 "ActionCardButton"}) {
            QQmlComponent c(&engine);
            c.setData(QByteArray("import QtQuick\nimport OrvelId.Messenger\n") + type + " {}\n",
                      QUrl(QStringLiteral("qrc:/views.qml")));
            std::unique_ptr<QObject> o(c.create());
            // One loop covers all the types, so the message names the type that failed along with
            // the QML error.
            QVERIFY2(o, qPrintable(QString::fromLatin1(type) + u' ' + c.errorString()));
        }
    }
};

ORVEL_TEST(TstBotViews)
#include "tst_bot_content.moc"
