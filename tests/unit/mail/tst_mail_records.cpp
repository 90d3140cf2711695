/*
 * Checks the client's mail layer from decoded records to raw HTTP requests. The request tests
 * build a MailStack over the StandIn server that the test class shares, finish a repository call,
 * then read the server's record of it back through lastRequest() and compare target and body as
 * text. The server keeps folders, drafts and passwords between calls, so the steps inside a test
 * depend on their order, and init() sets it back before the next test. The other tests need no
 * request: they feed JSON, text or exceptions straight to the functions.
 */
#include "core/utils/log_capture.h"
#include "core/utils/url_path.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QTest>
#include <QTimer>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The client's mail calls over one stand-in, signed in as u-mail with a mailbox.
struct MailStack
{
    // Members are destroyed in reverse order, so the repository goes before the data source it was
    // built from, that before the ApiStack whose dio it was given, and the vault last. Keep this
    // order when adding a layer.
    TokenVault vault;
    std::unique_ptr<ApiStack> api;
    std::unique_ptr<MailRemoteDataSource> remote;
    std::unique_ptr<MailRepositoryImpl> repository;

    // The tokens are saved before ApiStack is built on the vault's service, so the session is in
    // place when the first request goes out.
    explicit MailStack(const StandIn &standIn)
    {
        const auto tokens = session(standIn, 0, QStringLiteral("u-mail"));
        vault.service.saveTokens(tokens.first, tokens.second);
        api = std::make_unique<ApiStack>(QStringList{candidate(standIn, 0)}, vault.service);
        remote = std::make_unique<MailRemoteDataSource>(*api->dio);
        repository = std::make_unique<MailRepositoryImpl>(*remote);
    }
};

// The last recorded request that is not a control call.
Json lastRequest(const StandIn &s)
{
    // back() may not be called on an empty list, so with nothing recorded a default Json is
    // returned instead.
    const Json all = s.requests(0);
    return all.empty() ? Json() : all.back();
}

// The target is kept percent-encoded as it was recorded; decoding it here would hide the
// difference between "%20" and "+" that the tests check.
QString rawTarget(const Json &record)
{
    return toQString(record.value("rawUrl", ""));
}

} // namespace

class TstMailRecords : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    // QtTest runs no test function when this one fails, so a server that cannot start gives one
    // clear error instead of a failure in each request test.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // Runs before each test function and before each row of a data-driven one. The account is made
    // after the reset so that it belongs to the fresh state.
    void init()
    {
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u-mail"}});
    }

    // Defaults and number, date and shape rules of the records.
    void decoding()
    {
        // Pins "now" for the undated message below, whose date is compared to the millisecond.
        ScopedFakeClock fake;
        fake.clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC));

        // With nothing but a path, the name falls back to the path, the role to "custom" and both
        // counts to 0.
        const MailFolderEntity folder = MailFolderEntity::fromJson(Json{{"path", "X/Y"}});
        QCOMPARE(folder, (MailFolderEntity{QStringLiteral("X/Y"), QStringLiteral("custom"),
                                           QStringLiteral("X/Y"), 0, 0}));

        // A fractional uid loses its fraction, so 3.7 becomes 3 and not 4. A missing date becomes
        // the clock's current time, not marked as UTC.
        const MailListItemEntity undated = MailListItemEntity::fromJson(Json{{"uid", 3.7}});
        QCOMPARE(undated.uid, 3);
        QCOMPARE(undated.date.msSinceEpoch(), fake.clock.nowMs());
        QVERIFY(!undated.date.isUtc());

        // A date ending in "Z" keeps its UTC mark and its fields. A null flag counts as absent and
        // reads false, while the text "yes" further down is refused.
        const MailListItemEntity zulu = MailListItemEntity::fromJson(
            Json{{"uid", 1}, {"date", "2026-05-04T23:30:00Z"}, {"seen", nullptr}});
        QVERIFY(zulu.date.isUtc());
        QCOMPARE(zulu.date.toQDateTime(), QDateTime(QDate(2026, 5, 4), QTime(23, 30), Qt::UTC));
        QVERIFY(!zulu.seen);

        // An absent cursor and a cursor of 0 must stay apart, so the field is an optional and not
        // a number with 0 for "none".
        QVERIFY(!MailPage::fromJson(Json{{"items", Json::array()}}).nextCursor);
        QCOMPARE(MailPage::fromJson(Json{{"nextCursor", 0}}).nextCursor, std::optional<qint64>(0));

        const MailMessageEntity message = MailMessageEntity::fromJson(
            Json{{"uid", 9}, {"attachments", Json::array({Json{{"index", 0}}})}});
        QCOMPARE(message.attachments.at(0).filename, u"attachment");

        // An unreadable creation date leaves the field empty; it neither fails the record nor
        // turns into the current time as a missing message date does.
        const MailAppPasswordEntity password = MailAppPasswordEntity::fromJson(
            Json{{"id", "p1"}, {"createdAt", "not a date"}});
        QVERIFY(!password.createdAt);

        // Shapes that do not fit fail as a type error.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, MailMessageEntity::fromJson(Json{{"to", "a"}}));
        // A single object is not taken as a list of one.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 MailAppPasswordEntity::listFromJson(Json{{"id", "p1"}}));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 MailListItemEntity::fromJson(Json{{"uid", 1}, {"seen", "yes"}}));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 MailAccountEntity::fromJson(Json::array({Json::object()})));
    }

    void formQueryComponent_data()
    {
        // Since a space becomes "+", a real plus has to become "%2B", or "C++" would read back as
        // "C" and two spaces. Text outside ASCII is escaped byte by byte in UTF-8.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("slash and space") << "Archive/2024 Q1" << "Archive%2F2024+Q1";
        QTest::newRow("plus") << "C++" << "C%2B%2B";
        QTest::newRow("unreserved") << "a-b.c_d~e" << "a-b.c_d~e";
        QTest::newRow("non-ASCII") << "Входящие" << "%D0%92%D1%85%D0%BE%D0%B4%D1%8F%D1%89%D0%B8%D0%B5";
        QTest::newRow("query characters") << "a&b=c#d?" << "a%26b%3Dc%23d%3F";
    }
    // A folder written by hand after "?folder=" keeps its shape and reads back the same.
    void formQueryComponent()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        // The qualifier is needed: inside the class the test slot of the same name hides the
        // function under test.
        QCOMPARE(orvel::formQueryComponent(value), encoded);
        QCOMPARE(formQueryDecode(encoded), value);
    }

    // Method, raw target and body of every request, and what the answers decode to.
    void requestShapes()
    {
        MailStack stack(m_standIn);
        IMailRepository &repo = *stack.repository;
        const QString archive = QStringLiteral("Archive/2024 Q1");

        const auto available = finish(repo.checkAvailability(QStringLiteral("new.name")));
        QVERIFY(available.value && available.value->available);
        QCOMPARE(rawTarget(lastRequest(m_standIn)), u"/mail/availability?localpart=new.name");

        QCOMPARE(finish(repo.getUnreadCount()).value, std::optional<qint64>(30));
        const auto folders = finish(repo.getFolders());
        QVERIFY(folders.value);
        QCOMPARE(folders.value->size(), size_t(6));
        QCOMPARE(folders.value->at(0).unseen, 30);
        QCOMPARE(mailInboxUnseen(*folders.value), 30);

        // Twenty items from uid 45 and a cursor of 26 fit a page running from 45 down to 26. The
        // cursor goes back as beforeUid in the next call.
        const auto first = finish(repo.getMessages(std::nullopt, QStringLiteral("INBOX")));
        QVERIFY(first.value);
        QCOMPARE(first.value->items.size(), size_t(20));
        QCOMPARE(first.value->items.front().uid, 45);
        QCOMPARE(first.value->nextCursor, std::optional<qint64>(26));
        QCOMPARE(rawTarget(lastRequest(m_standIn)), u"/mail/messages?folder=INBOX");
        // The list call writes the folder's space as "%20", while the read, unread and delete
        // targets below write "+". Both forms read back as a space in a query, but the text
        // differs, so each is pinned.
        const auto older = finish(repo.getMessages(26, archive));
        QVERIFY(older.value);
        QCOMPARE(rawTarget(lastRequest(m_standIn)),
                 u"/mail/messages?beforeUid=26&folder=Archive%2F2024%20Q1");

        const auto message = finish(repo.getMessage(45, QStringLiteral("INBOX")));
        QVERIFY(message.value);
        QCOMPARE(message.value->attachments.size(), size_t(3));
        QCOMPARE(message.value->messageId, std::optional<QString>(QStringLiteral("<m45@example.org>")));

        // The direction of the mark is in the path ("read" or "unread") and the folder in the
        // query, so the body is an empty object.
        finish(repo.setSeen(44, true, archive));
        Json r = lastRequest(m_standIn);
        QCOMPARE(rawTarget(r), u"/mail/messages/44/read?folder=Archive%2F2024+Q1");
        QVERIFY(r["body"] == Json::object());
        finish(repo.setSeen(44, false, QStringLiteral("C++")));
        QCOMPARE(rawTarget(lastRequest(m_standIn)), u"/mail/messages/44/unread?folder=C%2B%2B");

        // A move names both folders in its JSON body, where they need no URL escaping; a delete
        // carries its folder in the query.
        QVERIFY(finish(repo.moveMessage(44, QStringLiteral("INBOX"), archive)));
        r = lastRequest(m_standIn);
        QCOMPARE(rawTarget(r), u"/mail/messages/44/move");
        QCOMPARE(r["body"].dump(), R"({"fromFolder":"INBOX","toFolder":"Archive/2024 Q1"})");
        QVERIFY(finish(repo.deleteMessage(44, archive)));
        r = lastRequest(m_standIn);
        QCOMPARE(r.value("method", ""), "DELETE");
        QCOMPARE(rawTarget(r), u"/mail/messages/44?folder=Archive%2F2024+Q1");

        const auto bytes = finish(repo.downloadAttachment(45, 2, QStringLiteral("INBOX")));
        QCOMPARE(bytes.value, std::optional<QByteArray>("MZ"));
        QCOMPARE(rawTarget(lastRequest(m_standIn)), u"/mail/messages/45/attachments/2?folder=INBOX");

        QVERIFY(finish(repo.createFolder(QStringLiteral("C++ notes"))));
        QCOMPARE(lastRequest(m_standIn)["body"].dump(), R"({"name":"C++ notes"})");
        QVERIFY(finish(repo.deleteFolder(QStringLiteral("C++ notes"))));
        QCOMPARE(rawTarget(lastRequest(m_standIn)), u"/mail/folders?path=C%2B%2B+notes");

        // No "inReplyTo" or "attachments" key when there is none; empty texts still go.
        QVERIFY(finish(repo.sendMessage(QStringLiteral("a@b.c, d@e.f"), {}, {}, std::nullopt, {})));
        // The bodies are compared as text, so the order of the keys counts too.
        QCOMPARE(lastRequest(m_standIn)["body"].dump(),
                 R"({"to":"a@b.c, d@e.f","subject":"","text":""})");
        QVERIFY(finish(repo.sendMessage(QStringLiteral("a@b.c"), QStringLiteral("S"),
                                        QStringLiteral("T"), QStringLiteral("<m1@x>"),
                                        {{QStringLiteral("n.txt"), QStringLiteral("aGk=")}})));
        QCOMPARE(lastRequest(m_standIn)["body"].dump(),
                 R"({"to":"a@b.c","subject":"S","text":"T","inReplyTo":"<m1@x>",)"
                 R"("attachments":[{"filename":"n.txt","contentBase64":"aGk="}]})");

        // The outer optional says whether the call succeeded and the inner one holds the draft's
        // uid, hence the double dereference. The second save passes that uid back as replaceUid.
        const auto draft = finish(repo.saveDraft(QStringLiteral("a@b.c"), QStringLiteral("S"),
                                                 QStringLiteral("T"), std::nullopt));
        QVERIFY(draft.value && *draft.value);
        QCOMPARE(lastRequest(m_standIn)["body"].dump(), R"({"to":"a@b.c","subject":"S","text":"T"})");
        finish(repo.saveDraft({}, {}, {}, **draft.value));
        QVERIFY(lastRequest(m_standIn)["body"]["replaceUid"] == Json(**draft.value));

        // The password comes with the answer to its creation; the listed record has none.
        const auto created = finish(repo.createAppPassword(QStringLiteral("Phone")));
        QVERIFY(created.value && created.value->password);
        const auto list = finish(repo.listAppPasswords());
        QVERIFY(list.value);
        QCOMPARE(list.value->size(), size_t(1));
        QVERIFY(!list.value->front().password);
        // The service's id holds a slash: it stays one segment.
        QVERIFY(finish(repo.revokeAppPassword(created.value->id)));
        r = lastRequest(m_standIn);
        QCOMPARE(rawTarget(r), u"/mail/app-passwords/ap%2F1");
        QCOMPARE(r.value("method", ""), "DELETE");
        QVERIFY(finish(repo.listAppPasswords()).value->empty());

        const auto account = finish(repo.createAccount(QStringLiteral("fresh")));
        QVERIFY(account.value);
        QCOMPARE(lastRequest(m_standIn)["body"].dump(), R"({"localpart":"fresh"})");
    }

    // An id that cannot be one segment sends nothing.
    // The send body written in slices: the same text as the whole JSON, for any file names
    // and for content spanning slices; the event loop runs whenever the turn's share is used
    // (none here, so before every slice); content that is not Base64 text is refused rather
    // than spliced into the JSON.
    void sendBodyInSlices()
    {
        // 3145735 bytes make 1048579 groups of three, the last one padded, so the Base64 text is
        // 4194316 characters long.
        const QByteArray big = QByteArray(3 * 1024 * 1024 + 7, 'q').toBase64();
        const std::vector<MailOutgoingAttachment> files{
            {QStringLiteral("a \"quoted\" \\ name.txt"), QStringLiteral("aGk=")},
            {QStringLiteral("отчёт.pdf"), QString::fromLatin1(big)},
            {QString(), QString()}};
        for (const std::optional<QString> &reply : {std::optional<QString>(), std::optional<QString>(u"<m@x>"_s)}) {
            for (size_t count : {size_t(0), size_t(1), files.size()}) {
                const std::vector<MailOutgoingAttachment> some(files.begin(), files.begin() + count);
                int turns = 0;
                QTimer ticker;
                connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
                // A timer of 0 ms fires whenever the event loop gets a turn, so the counter shows
                // how often the writer let it run.
                ticker.start(0);
                QByteArray text;
                // An empty result means the task ended without an error. The lambda's captures
                // live in a temporary that lasts to the end of this expression, so the task has to
                // finish within it.
                QCOMPARE(runToEnd([&]() -> QCoro::Task<> {
                    text = co_await mailSendBodyText(u"a@b.c"_s, u"Sü \"s\""_s, u"line\nnext"_s,
                                                     reply, some, 0);
                }()),
                         QString());
                QCOMPARE(text, dumpJsonBytes(mailSendBody(u"a@b.c"_s, u"Sü \"s\""_s,
                                                          u"line\nnext"_s, reply, some)));
                // One turn per slice gives at least size / slice turns for the big file, which is
                // present in the full set alone.
                if (count == files.size())
                    QVERIFY2(turns >= big.size() / kMailBodySlice, qPrintable(QString::number(turns)));
            }
        }
        // Placed unchecked between quotes, this content would end its string and add a second "to"
        // key to the attachment's object.
        const std::vector<MailOutgoingAttachment> forged{
            MailOutgoingAttachment{u"x"_s, u"aGk=\",\"to\":\"evil"_s}};
        const QString refused = runToEnd([&]() -> QCoro::Task<> {
            co_await mailSendBodyText(u"a@b.c"_s, QString(), QString(), std::nullopt, forged);
        }());
        QVERIFY(refused.contains(u"Base64"));
    }

    // In a URL path "." and ".." are resolved away: "/mail/app-passwords/.." would become
    // "/mail/", and an empty id would leave the collection itself as the DELETE target.
    void revokeRefusesDotSegments()
    {
        MailStack stack(m_standIn);
        for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            m_standIn.clearRequests(0);
            // The repository and id are parameters, not captures, because a coroutine keeps its
            // parameters in its own frame while captures go with the temporary lambda. Returning
            // true lets a missing value stand for a thrown error.
            const auto outcome = finish(
                [](IMailRepository &r, QString i) -> QCoro::Task<bool> {
                    co_await r.revokeAppPassword(i);
                    co_return true;
                }(*stack.repository, id));
            QVERIFY(!outcome.value);
            QVERIFY(m_standIn.requests(0).empty());
        }
    }

    // The service's two ways of saying "no mailbox", and what does not mean it.
    void accountMissing()
    {
        // A 404 is enough by itself, while a 400 needs the code in its body. The last case shows
        // that an exception of another type does not count, even when its text is "404".
        QVERIFY(isMailAccountMissing(ApiException(404, QStringLiteral("x"))));
        QVERIFY(isMailAccountMissing(
            ApiException(400, QStringLiteral("x"), Json{{"code", "mail_account_not_found"}})));
        QVERIFY(!isMailAccountMissing(ApiException(500, QStringLiteral("x"))));
        QVERIFY(!isMailAccountMissing(ApiException::timeout()));
        QVERIFY(!isMailAccountMissing(std::runtime_error("404")));
    }
};

// The class is declared in a .cpp file, so moc's output is included after it; without that its
// Q_OBJECT members would be undefined.
ORVEL_TEST(TstMailRecords)
#include "tst_mail_records.moc"
