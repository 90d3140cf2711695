#include "core/api/http_client.h"
#include "core/api/media_hosts.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/outside_text.h"
#include "features/assistant/presentation/chat/assistant_chat_feed.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "support/stand_in.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Stands in for the system's opener. It records the address before answering, so a call that is
// told "false" is in the list as well.
class RecordingOpener final : public UrlOpener
{
public:
    QList<QUrl> opened;
    // Set to false to play a system where nothing can open the address.
    bool answer = true;
    bool open(const QUrl &url) override
    {
        opened << url;
        return answer;
    }
};

MessageEntity feedMessage(const char *id, const Json &metadata = nullptr, bool system = false)
{
    // All messages carry the same time, so the order of the rows in these tests follows the order
    // of the list and not the timestamps.
    Json json{{"id", id}, {"conversationId", "ac1"}, {"senderId", "u1"}, {"content", "Hi"},
              {"sentAt", "2026-01-05T09:30:00.000Z"}, {"isSystem", system}};
    // A null leaves the key out altogether, which is how a message without metadata is made here.
    if (!metadata.is_null())
        json["metadata"] = metadata;
    return MessageEntity::fromJson(json);
}

QString spansText(const QList<ReplySpan> &spans)
{
    // Links are wrapped in angle brackets and spans are joined with a bar, so one string shows the
    // text, the borders and the kind of every span.
    QStringList out;
    for (const ReplySpan &s : spans)
        out << (s.link ? u"<"_qs + s.text + u">"_qs : s.text);
    return out.join(u'|');
}

} // namespace

// The chat feed's rows, links, size labels, action targets and the file card's download.
class TstAssistantFeed : public QObject
{
    Q_OBJECT
private slots:
    // Which side a message is drawn on, and whether its action gives a bubble.
    void rows_data()
    {
        QTest::addColumn<Json>("metadata");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("assistant");
        QTest::addColumn<bool>("bubble");
        // A well-formed action whose address is not a web address. It still gets a bubble, because
        // the scheme is judged when the action is followed, not when the row is drawn.
        const Json action{{"type", "web_link"}, {"entityId", "ftp://x"}, {"title", "Files"}};
        QTest::newRow("assistantRole") << Json{{"assistantRole", "assistant"}} << false << true << false;
        // Without a role in the metadata the system flag decides, and puts the message on the
        // assistant's side.
        QTest::newRow("system without role") << Json() << true << true << false;
        QTest::newRow("user") << Json{{"assistantRole", "user"}} << false << false << false;
        QTest::newRow("action of another scheme")
            << Json{{"assistantRole", "assistant"}, {"action", action}} << false << true << true;
        // A title of the wrong type costs the message its action but not its row: it is still
        // drawn on the assistant's side, without a bubble.
        QTest::newRow("title of another type")
            << Json{{"assistantRole", "assistant"},
                    {"action", {{"type", "web_link"}, {"entityId", "https://a"}, {"title", 5}}}}
            << false << true << false;
        // A conversationId may be left out, but one of the wrong type drops the whole action
        // instead of being ignored.
        QTest::newRow("conversationId of another type")
            << Json{{"assistantRole", "assistant"},
                    {"action", {{"type", "message_sent"}, {"entityId", "m"}, {"title", "t"},
                                {"conversationId", 7}}}}
            << false << true << false;
    }
    void rows()
    {
        QFETCH(Json, metadata);
        QFETCH(bool, system);
        QFETCH(bool, assistant);
        QFETCH(bool, bubble);
        AssistantChatFeedModel model;
        // Watches the model's signals and indexes during each update and reports a broken model
        // contract as a test failure. It has to exist before the first update.
        QAbstractItemModelTester tester(&model);
        AssistantChatState state;
        // With the status ready there is no typing row, so the single message is the only row and
        // sits at index 0.
        state.status = AssistantChatStatus::ready;
        state.messages << feedMessage("m1", metadata, system);
        model.update(state, {});
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(AssistantChatFeedModel::AssistantRole).toBool(), assistant);
        QCOMPARE(row.data(AssistantChatFeedModel::HasActionRole).toBool(), bubble);
    }

    // Bottom-up order (typing, pending newest first, messages newest first) and the overlays.
    void order()
    {
        AssistantChatFeedModel model;
        QAbstractItemModelTester tester(&model);
        AssistantChatState state;
        state.status = AssistantChatStatus::loading;
        model.update(state, {});
        QVERIFY(model.loading());
        state.status = AssistantChatStatus::error;
        model.update(state, {});
        QVERIFY(model.showError());
        // While sending, the typing row is there even without messages, which makes one row and
        // hides both the error and the empty overlay.
        state.status = AssistantChatStatus::sending;
        model.update(state, {});
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.showError() && !model.showEmpty());
        state.messages << feedMessage("m1") << feedMessage("m2");
        // The status is still sending, so the typing row stays at the bottom. The pending texts
        // are numbered by their place in this list: "one" is pending:0 and "two" is pending:1.
        model.update(state, {{u"user"_qs, u"one"_qs}, {u"assistant"_qs, u"two"_qs}});
        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i)
            keys << model.index(i).data(AssistantChatFeedModel::KeyRole).toString();
        QCOMPARE(keys, (QStringList{u"typing"_qs, u"pending:1"_qs, u"pending:0"_qs, u"m2"_qs, u"m1"_qs}));
        // Row 1 is pending:1, said by the assistant, and row 2 is pending:0, said by the user;
        // pending rows take their side from the given role.
        QCOMPARE(model.index(1).data(AssistantChatFeedModel::AssistantRole).toBool(), true);
        QCOMPARE(model.index(2).data(AssistantChatFeedModel::AssistantRole).toBool(), false);
        state.status = AssistantChatStatus::ready;
        // The empty overlay needs both a settled status and no rows, so the messages are cleared
        // and no pending texts are passed.
        state.messages.clear();
        model.update(state, {});
        QVERIFY(model.showEmpty());
    }

    void sizeLabels_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        // The unit is chosen from the bytes before rounding: 1048575 is below 1048576, so it stays
        // in KB, and 1023.999 rounds up to 1024.
        QTest::newRow("just under a MiB") << qint64(1048575) << u"1024 KB"_qs;
        QTest::newRow("one MiB") << qint64(1048576) << u"1.0 MB"_qs;
        QTest::newRow("nothing") << qint64(0) << u"0 KB"_qs;
        // 1536 / 1024 is 1.5 and rounds up to 2; KB are shown without decimals, MB with one.
        QTest::newRow("one and a half KB") << qint64(1536) << u"2 KB"_qs;
    }
    void sizeLabels()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(fileSizeLabel(bytes), label);
        // An unknown size gives an empty label, unlike a size of zero, which is shown as "0 KB".
        QCOMPARE(fileSizeLabel(std::nullopt), QString());
    }

    void linkify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spans");
        // The span runs to the next blank, so the full stop belongs to the link; the closing
        // parenthesis in the next row does end it.
        QTest::newRow("trailing full stop") << u"See https://a.example/x."_qs
                                            << u"See |<https://a.example/x.>"_qs;
        QTest::newRow("parentheses") << u"(http://a.example/b) ok"_qs
                                     << u"(|<http://a.example/b>|) ok"_qs;
        // The scheme is matched in lower case only, so this address stays plain text.
        QTest::newRow("capital scheme") << u"HTTPS://a.example"_qs << u"HTTPS://a.example"_qs;
        // The blank between two links is a span of its own, so joining the spans gives back the
        // whole text.
        QTest::newRow("two links") << u"https://a https://b"_qs << u"<https://a>| |<https://b>"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void linkify()
    {
        QFETCH(QString, text);
        QFETCH(QString, spans);
        QCOMPARE(spansText(linkifiedSpans(text)), spans);
    }

    // Markup in a reply shows as text; a link's href is its index, never the address.
    void linkHtml()
    {
        // Holds tags, quotes and an ampersand, each of which would change the HTML if it were
        // copied in unescaped.
        const QString text = u"<b>x</b> https://a.example/?q=\"1\"&r=2"_qs;
        const QString html = linkifiedHtml(linkifiedSpans(text), QColor(Qt::blue));
        QVERIFY(html.startsWith(u"&lt;b&gt;x&lt;/b&gt; <a href=\"0\""_qs));
        QVERIFY(!html.contains(u"href=\"https"_qs));
        // The number from the href is resolved against the original text, so the quotes and the
        // ampersand come back unescaped. An index past the last link gives no address.
        QCOMPARE(linkAt(text, 0), std::optional<QUrl>(QUrl(u"https://a.example/?q=\"1\"&r=2"_qs)));
        QCOMPARE(linkAt(text, 1), std::nullopt);
    }

    // Where each action leads; ids holding "/" stay one segment; refused targets answer false.
    void navigation_data()
    {
        QTest::addColumn<Json>("action");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QString>("opened");
        // Builds an action with a fixed title; a null conversation leaves the key out, so the
        // action still parses.
        const auto a = [](const char *type, const char *id, const Json &conversation = nullptr) {
            Json j{{"type", type}, {"entityId", id}, {"title", "t"}};
            if (!conversation.is_null())
                j["conversationId"] = conversation;
            return j;
        };
        // The slash in "c/1" becomes %2F and cannot start a new segment. The message id travels as
        // extra data for highlighting and is not part of the path.
        QTest::newRow("messageSent") << a("message_sent", "m1", "c/1") << true
                                     << u"/dashboard/messenger/c%2F1 highlight=m1"_qs << QString();
        // The action parses, but the message id alone does not say which chat to open, so nothing
        // is pushed.
        QTest::newRow("messageSent without conversation") << a("message_sent", "m1") << false
                                                          << QString() << QString();
        // In a query the blank becomes "+", and "&" and "=" are encoded, so the id cannot add a
        // parameter of its own.
        QTest::newRow("event") << a("event_created", "e 1&x=2") << true
                               << u"/dashboard/calendar?eventId=e+1%26x%3D2"_qs << QString();
        QTest::newRow("analyst") << a("analyst_reply", "../c2") << true
                                 << u"/dashboard/messenger/..%2Fc2"_qs << QString();
        // The call history is one page for all calls, so the entity id does not appear in the
        // path.
        QTest::newRow("call") << a("call_made", "x") << true << u"/dashboard/call-history"_qs
                              << QString();
        QTest::newRow("contact") << a("contact_added", "u/2") << true
                                 << u"/dashboard/user/u%2F2"_qs << QString();
        // There is nothing in ".." to encode, and as a segment it would lead one level up, so it
        // is refused; "../c2" above is harmless once its slash is encoded.
        QTest::newRow("dot-dot id") << a("channel_post", "..") << false << QString() << QString();
        QTest::newRow("web link") << a("web_link", "https://a.example/x") << true << QString()
                                  << u"https://a.example/x"_qs;
        QTest::newRow("other scheme") << a("web_link", "ftp://a.example/x") << false << QString()
                                      << QString();
    }
    void navigation()
    {
        QFETCH(Json, action);
        QFETCH(bool, answer);
        QFETCH(QString, pushed);
        QFETCH(QString, opened);
        // A found page goes to the link check (which may ask first), never straight out.
        QList<QUrl> checked;
        const OpenWebLink openWeb = [&](const QString &, const QUrl &url) { checked << url; };
        QString location;
        // Folds the extra data into the recorded text, so one column checks both the path and the
        // highlighted message.
        const auto push = [&](const QString &where, const QVariant &extra) {
            location = where;
            const QVariantMap map = extra.toMap();
            if (map.contains(u"highlightMessageId"_qs))
                location += u" highlight="_qs + map.value(u"highlightMessageId"_qs).toString();
        };
        const auto parsed = AssistantAction::fromMetadata(Json{{"action", action}});
        // Must come before the dereference below: a failed check returns from the test. It also
        // shows that a "false" in the table comes from the navigation and not from an action that
        // failed to parse.
        QVERIFY(parsed);
        QCOMPARE(navigateToAssistantAction(*parsed, push, openWeb), answer);
        QCOMPARE(location, pushed);
        QCOMPARE(checked.isEmpty() ? QString() : checked[0].toString(), opened);
    }

    // A long message costs what the chat room's does: its bubble lays out only the start, and
    // the whole reads in pieces that put together give the text back, every link whole in
    // its piece and tappable there, the user's text plain (a 1 MB reply laid out whole took
    // gigabytes).
    void longTextInPieces()
    {
        // Each "word " is 5 units, so the filler ends 10 to 14 units before the bubble's limit.
        // The link after it is longer than that and therefore lies across the cut.
        QString content = u"word "_qs.repeated(kBubbleTextUnits / 5 - 2) +
                          u"https://example.test/across-the-bubble-cut "_qs;
        // Fills up in the same steps of 5 until at most 10 units are left before the limit of a
        // piece, so the next link lies across that border.
        while (content.size() < kShownTextUnits - 10)
            content += u"word "_qs;
        content += u"https://example.test/across-the-piece-cut "_qs;
        while (content.size() < 1000 * 1000)
            content += u"lorem ipsum https://example.test/page "_qs;
        // Both messages get the same text and differ only in id and role, so differences between
        // them come from the role.
        const auto message = [&content](const char *id, const char *role) {
            return MessageEntity::fromJson(
                Json{{"id", id}, {"conversationId", "ac1"}, {"senderId", "u1"},
                     {"content", toStd(content)}, {"sentAt", "2026-01-05T09:30:00.000Z"},
                     {"metadata", {{"assistantRole", role}}}});
        };
        AssistantChatFeedModel model;
        AssistantChatState state;
        state.status = AssistantChatStatus::ready;
        state.messages << message("reply", "assistant") << message("mine", "user");
        model.update(state, {});

        const QModelIndex bubble = model.index(1); // the reply (newest first)
        QCOMPARE(bubble.data(AssistantChatFeedModel::KeyRole).toString(), u"reply");
        const QString start = bubble.data(AssistantChatFeedModel::TextRole).toString();
        QVERIFY(bubble.data(AssistantChatFeedModel::CutRole).toBool());
        // The cut moves back to the start of the link, which costs at most 14 units here; the
        // margin of 64 keeps the bubble from giving up much more text than that.
        QVERIFY(start.size() <= kBubbleTextUnits && start.size() > kBubbleTextUnits - 64);
        QVERIFY(content.startsWith(start));
        QVERIFY2(!start.contains(u"across"), "the link across the cut was cut");

        // The links of the uncut text serve as the measure for the links found piece by piece.
        QList<ReplySpan> whole;
        for (const ReplySpan &s : linkifiedSpans(content))
            if (s.link)
                whole << s;
        for (const char *id : {"reply", "mine"}) {
            const QString key = QString::fromLatin1(id);
            const int pieces = model.textPieceCount(key);
            // A piece holds at most kShownTextUnits, which sets the lower bound on the count. The
            // upper bound lets each piece fall short by up to 64 units, the room needed to keep a
            // link whole.
            QVERIFY(pieces > int(content.size() / kShownTextUnits) &&
                    pieces <= int(content.size() / (kShownTextUnits - 64)) + 1);
            QString joined;
            QList<ReplySpan> links;
            for (int i = 0; i < pieces; ++i) {
                const ShownPiece piece = model.textPiece(key, i);
                QVERIFY(piece.text.size() <= kShownTextUnits);
                joined += piece.text;
                for (const ReplySpan &s : linkifiedSpans(piece.text))
                    if (s.link)
                        links << s;
                // Only the assistant's reply is rendered with links; the user's own text stays
                // plain even though it contains the same addresses.
                QCOMPARE(model.textPieceRich(key, i), key == u"reply");
            }
            // The pieces neither lose nor repeat anything, including the blanks at the borders.
            QCOMPARE(joined, content);
            // A link split at a border would appear as a shortened span, or as one span too many,
            // and the lists would differ.
            QVERIFY(links == whole);
        }
        // The link that lay across the first border has moved whole into piece 1 and is the first
        // link there. The index is a string because it arrives as the href of the tapped link.
        QCOMPARE(model.pieceLinkOf(u"reply"_qs, 1, u"0"_qs),
                 std::optional<QUrl>(QUrl(u"https://example.test/across-the-piece-cut"_qs)));
        // An unknown key answers zero pieces, so a reader that is still open copes with a message
        // that has gone.
        QCOMPARE(model.textPieceCount(u"gone"_qs), 0);
    }

    void localNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("cyrillic") << u"Отчёт.pdf"_qs << u"Отчёт.pdf"_qs;
        // Slashes become underscores, which gives ".._.._etc_passwd", and the leading dots are
        // then removed. The result can neither leave its folder nor be a hidden file.
        QTest::newRow("path parts") << u"../../etc/passwd"_qs << u"_.._etc_passwd"_qs;
        // Nothing is left once the dots are removed, so the fallback name is used, as it is for an
        // empty name.
        QTest::newRow("dots only") << u".."_qs << u"file"_qs;
        QTest::newRow("empty") << QString() << u"file"_qs;
        // Too long to be written ("File name too long" showed as a download error).
        QTest::newRow("long") << QString(300, u'n') + u".pdf"_qs << QString(116, u'n') + u".pdf"_qs;
        // U+202E makes the text after it display from right to left, so this .desktop file would
        // look as if it ended in ".pdf". The character is removed and the real ending shows.
        QTest::newRow("reordered") << u"invoice\u202Efdp.desktop"_qs << u"invoicefdp.desktop"_qs;
    }
    void localNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString path = AssistantFileOpener::localPath(u"/r"_qs, u"https://a/x"_qs, name);
        QVERIFY(path.startsWith(u"/r/messenger_files/"_qs));
        // In the long row 116 letters and ".pdf" make 120 characters: the cut shortens the stem
        // and keeps the extension, on which the choice of how to open the file depends.
        QCOMPARE(path.section(u'/', -1), file);
        // The folder above the name has a fixed length of 16 characters, whatever the name or
        // address.
        QCOMPARE(path.section(u'/', -2, -2).size(), 16);
    }

    // The file card's download against the stand-in: written beside its place and moved there
    // when complete,
    // two addresses of one name kept apart, a failure leaving nothing, a program shown in its
    // folder, and no address other than http(s) fetched.
    void fileCard()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        QTemporaryDir root;
        // Declared before the file opener that is handed it, so it is destroyed after it.
        RecordingOpener opener;
        AssistantFileOpener files(opener, root.path());
        const QString base = standIn.baseUrl(0).toString();
        // The stand-in is the service here: its own files are fetched.
        MediaHosts::instance().setServiceOrigins({base});
        // The list of service addresses belongs to a shared instance, and a failed check returns
        // early, so a guard resets it on every way out. Otherwise later tests would see this
        // server as the service.
        const auto restore = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        const QString first = base + u"/recordings/one.wav"_qs;
        const QString second = base + u"/recordings/two.wav"_qs;

        const QString folder = root.path() + u"/messenger_files"_qs;
        // Each copy lies under its own name in a folder of its address.
        const auto under = [&folder](const QStringList &patterns) {
            // Searches the subfolders as well, since each address has its own; an empty pattern
            // list matches every file.
            QStringList out;
            for (QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();)
                out << QFileInfo(it.next()).fileName();
            return out;
        };
        // A file still being written: its final name and something after it.
        const auto parts = [&under] { return under({u"clip.wav.*"_qs}); };
        // Connected before the download starts, because a spy records only what is emitted after
        // its creation.
        QSignalSpy progress(&files, &AssistantFileOpener::progress);
        // Held back long enough to look while nothing has come, on a loaded machine too.
        control(standIn, 0, u"/delay"_qs, Json{{"path", "/recordings/one.wav"}, {"ms", 2000}});
        // Started without waiting, so the test can look at the disk while the server holds its
        // answer back.
        auto opening = start(files.open(first, u"clip.wav"_qs));
        const QString path = AssistantFileOpener::localPath(root.path(), first, u"clip.wav"_qs);
        // Until the answer is whole nothing is at its place (where the system allows, the file
        // being written has no name at all).
        QTRY_COMPARE(int(standIn.requests(0).size()), 1); // asked, the answer held back
        QVERIFY(!QFileInfo::exists(path));
        // The download is tracked by its address, not by its local path or name.
        QVERIFY(files.isDownloading(first));
        QVERIFY(opening->wait());
        QCOMPARE(opening->value, std::optional<bool>(true));
        QVERIFY(QFileInfo::exists(path) && parts().isEmpty());
        // The card's progress: the last report is the whole file.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toString(), first);
        // The second argument counts bytes; in the last report it equals the size of the file on
        // disk, so the card can end at its full length.
        QCOMPARE(progress.last().at(1).toLongLong(), QFileInfo(path).size());
        QCOMPARE(opener.opened.last(), QUrl::fromLocalFile(path));

        QCOMPARE(finish(files.open(second, u"clip.wav"_qs)).value, std::optional<bool>(true));
        // Both downloads are called clip.wav, and both exist: the second address got its own
        // folder instead of overwriting the first file.
        QCOMPARE(under({}).size(), 2);
        // Taken just before the repeated open, so an unchanged count afterwards shows that the
        // copy on disk was used.
        const int requests = int(standIn.requests(0).size());
        QCOMPARE(finish(files.open(first, u"clip.wav"_qs)).value, std::optional<bool>(true));
        QCOMPARE(int(standIn.requests(0).size()), requests); // kept, not fetched again

        QSignalSpy failed(&files, &AssistantFileOpener::failed);
        // Makes the server answer this path with 404. The failure is used up by one request, which
        // is why the retry further down succeeds.
        control(standIn, 0, u"/fail"_qs, Json{{"path", "/recordings/gone.wav"}, {"status", 404}});
        const QString gone = base + u"/recordings/gone.wav"_qs;
        QCOMPARE(finish(files.open(gone, u"gone.wav"_qs)).value, std::optional<bool>(false));
        QCOMPARE(failed.count(), 1);
        QVERIFY(parts().isEmpty());
        // The error answer has left no file at the final place. One left there would be taken for
        // a finished download by the next open.
        QVERIFY(!QFileInfo::exists(AssistantFileOpener::localPath(root.path(), gone, u"gone.wav"_qs)));
        QCOMPARE(finish(files.open(gone, u"gone.wav"_qs)).value, std::optional<bool>(true)); // retry

        const QString program = base + u"/recordings/setup.exe"_qs;
        const auto folderOf = [&root](const QString &url, const QString &name) {
            return QFileInfo(AssistantFileOpener::localPath(root.path(), url, name)).absolutePath();
        };
        QCOMPARE(finish(files.open(program, u"setup.exe"_qs)).value, std::optional<bool>(true));
        // The address handed to the system is the folder and not the file, so a downloaded program
        // is shown and not started.
        QCOMPARE(opener.opened.last(), QUrl::fromLocalFile(folderOf(program, u"setup.exe"_qs)));

        // Types that run or render active content are shown in their folder as programs are;
        // where nothing shows the folder, the user is told where the file is.
        for (const QString &name : {u"page.html"_qs, u"tool.py"_qs, u"app.deb"_qs}) {
            QCOMPARE(finish(files.open(base + u"/recordings/"_qs + name, name)).value,
                     std::optional<bool>(true));
            QCOMPARE(opener.opened.last(),
                     QUrl::fromLocalFile(folderOf(base + u"/recordings/"_qs + name, name)));
        }
        QSignalSpy notices(&files, &AssistantFileOpener::notice);
        // The files are already on disk, so from here on it is only the opening that fails, and
        // the result is false even though the download is complete.
        opener.answer = false;
        QCOMPARE(finish(files.open(program, u"setup.exe"_qs)).value, std::optional<bool>(false));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(),
                 Localization::instance().current().fileIsInFolder(
                     QDir::toNativeSeparators(folderOf(program, u"setup.exe"_qs))));
        // A document no program opens: said, with its folder (it was silence).
        QCOMPARE(finish(files.open(first, u"clip.wav"_qs)).value, std::optional<bool>(false));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(),
                 Localization::instance().current().fileNotOpened(
                     QDir::toNativeSeparators(folderOf(first, u"clip.wav"_qs))));
        // Set back so that the false results below come from the refusal of the address and not
        // from the opener.
        opener.answer = true;

        QCOMPARE(finish(files.open(u"file:///etc/passwd"_qs, u"passwd"_qs)).value,
                 std::optional<bool>(false));

        // The chat's one rule for files from outside: the same server under a local name (a
        // reply's card at a local-network address) is refused before any connection, and
        // said as such, not as a failed download with a retry.
        QSignalSpy refused(&files, &AssistantFileOpener::refused);
        // Both counts are taken before the attempt, so the checks after it measure this one call,
        // whatever the steps above added.
        const int asked = int(standIn.requests(0).size());
        const qsizetype failures = failed.count();
        const QString local = QString(base).replace(u"127.0.0.1"_qs, u"localhost"_qs) + u"/recordings/two.wav"_qs;
        QCOMPARE(finish(files.open(local, u"report.wav"_qs)).value, std::optional<bool>(false));
        QCOMPARE(refused.count(), 1);
        // The refusal has a signal of its own and leaves the failure count alone, so the card does
        // not offer a retry that could not succeed.
        QCOMPARE(failed.count(), failures);
        QCOMPARE(int(standIn.requests(0).size()), asked);
        QVERIFY(!QFileInfo::exists(AssistantFileOpener::localPath(root.path(), local, u"report.wav"_qs)));
    }
};

// The class with Q_OBJECT lives in a source file, so the output of moc has to be included at the
// end of it, after the class is complete.
ORVEL_TEST(TstAssistantFeed)

#include "tst_assistant_feed.moc"
