#include "core/services/update_check_service.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

using namespace orvel;
using namespace orvel::test;

class TstHttpUpdateCheck : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<TokenVault> m_vault;
    std::unique_ptr<ApiStack> m_stack;

    // Two cases end as nullopt here: a call that yielded no value at all, and one that finished
    // with an empty result. A test that must tell them apart has to look at finish()'s outcome
    // itself, as serviceDown() does. The platform is named outright, so the linux and android rows
    // don't depend on the machine running them.
    std::optional<UpdateInfo> check(const Json &document, const QString &localBuild,
                                    const QString &platform = QStringLiteral("linux"))
    {
        m_standIn->call(0, "POST", QStringLiteral("/__control/app/version"),
                        Json{{"document", document}});
        UpdateCheckService service(*m_stack->dio, {QStringLiteral("1.2.0"), localBuild}, platform);
        const auto out = finish(service.checkForUpdate());
        return out.value.value_or(std::nullopt);
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_vault = std::make_unique<TokenVault>();
        m_stack =
            std::make_unique<ApiStack>(QStringList{candidate(*m_standIn, 0)}, m_vault->service);
    }
    void cleanupTestCase()
    {
        m_stack.reset();
        m_vault.reset();
        m_standIn.reset();
    }

    // Build numbers decide, never version texts; the platform's own member wins over
    // "android"; any member of the wrong type, even inside one release, gives nothing.
    void documents_data()
    {
        QTest::addColumn<Json>("document");
        QTest::addColumn<QString>("localBuild");
        // False means the whole document is refused; the columns after this one are then not
        // compared.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("download");
        QTest::addColumn<int>("releases");

        const Json android = {{"build", 120}, {"version", "1.3.0"}, {"required", false}};
        QTest::newRow("newer build")
            << Json{{"android", android}} << "118" << true << true << "1.3.0"
            << "" << 0;
        // "12a" is not read as 12: that would be above the remote build 1 and give no update, yet
        // one is expected.
        QTest::newRow("local not a number")
            << Json{{"android", {{"build", 1}}}} << "12a" << true << true << ""
            << "" << 0;
        QTest::newRow("equal build")
            << Json{{"android", android}} << "120" << true << false << "1.3.0"
            << "" << 0;
        // 9.9.9 is far above the local 1.2.0, but without a build there is nothing to offer; the
        // version is still reported.
        QTest::newRow("no build") << Json{{"android", {{"version", "9.9.9"}}}} << "1" << true
                                  << false << "9.9.9"
                                  << "" << 0;
        // Build 100 is below the local 118 while android's 120 is above it, so taking the wrong
        // member would turn "available" to true.
        QTest::newRow("linux member wins")
            << Json{{"android", android},
                    {"linux", {{"build", 100}, {"version", "1.1.0"}}},
                    {"updateUrl",
                     {{"android", "https://x/a.apk"}, {"linux", "https://x/l.AppImage"}}}}
            << "118" << true << false << "1.1.0"
            << "https://x/l.AppImage" << 0;
        QTest::newRow("android url when no linux one")
            << Json{{"android", android}, {"updateUrl", {{"android", "https://x/a.apk"}}}} << "1"
            << true << true << "1.3.0"
            << "https://x/a.apk" << 0;
        // The 5 is dropped and the two objects stay, hence 2. With no platform member, the latest
        // version is empty.
        QTest::newRow("releases skip non-objects")
            << Json{{"releases",
                     {5, {{"version", "1.0"}}, {{"version", "1.1"}, {"notes_en", "x"}}}}}
            << "1" << true << false << ""
            << "" << 2;
        QTest::newRow("release build is a text")
            << Json{{"releases", {{{"version", "1.0"}, {"build", "7"}}}}} << "1" << false << false
            << ""
            << "" << 0;
        QTest::newRow("required not a boolean")
            << Json{{"android", {{"build", 5}, {"required", "yes"}}}} << "1" << false << false << ""
            << "" << 0;
        // 5.5 is not cut down to 5, which would be above the local 1 and count as an update.
        QTest::newRow("build is a fraction")
            << Json{{"android", {{"build", 5.5}}}} << "1" << false << false << ""
            << "" << 0;
        QTest::newRow("not an object") << Json::array({1}) << "1" << false << false << ""
                                       << "" << 0;
    }
    void documents()
    {
        QFETCH(Json, document);
        QFETCH(QString, localBuild);
        QFETCH(bool, answered);
        QFETCH(bool, available);
        QFETCH(QString, latest);
        QFETCH(QString, download);
        QFETCH(int, releases);

        LogCapture logs;
        const auto info = check(document, localBuild);
        QCOMPARE(info.has_value(), answered);
        // A refused document leaves exactly one failure line, an accepted one none.
        QCOMPARE(logs.startingWith(QStringLiteral("[UpdateCheck] failed: ")).size(),
                 answered ? 0 : 1);
        if (!info)
            return;
        QCOMPARE(info->updateAvailable, available);
        QCOMPARE(info->latestVersion, latest);
        QCOMPARE(info->downloadUrl, download);
        QCOMPARE(info->currentVersion, QStringLiteral("1.2.0"));
        QCOMPARE(int(info->releases.size()), releases);
        const QStringList lines = logs.startingWith(QStringLiteral("[UpdateCheck] remote="));
        QCOMPARE(lines.size(), 1);
        // For the "newer build" row the line ends in " local=1.2.0+118 available=true"; the local
        // build appears as given, even "12a".
        QVERIFY(lines[0].endsWith(QStringLiteral(" local=1.2.0+") + localBuild +
                                  " available=" + (available ? "true" : "false")));
    }

    // The request carries the flavor; notes follow the language.
    void requestAndNotes()
    {
        // The rows of documents() asked for the same path; their requests would break the count of
        // one below.
        m_standIn->clearRequests(0);
        const auto info = check(Json{{"releases",
                                      {{{"version", "1.0"},
                                        {"date", "2026-01-05"},
                                        {"notes_ru", "Исправления"},
                                        {"notes_en", "Fixes"}}}}},
                                "1");
        QVERIFY(info);
        const Json sent = recorded(*m_standIn, 0, QStringLiteral("/app/version"));
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE_JSON(sent[0]["query"], (Json{{"flavor", "orvelid"}}));
        const ReleaseEntry entry = info->releases.at(0);
        QCOMPARE(entry.date, QStringLiteral("2026-01-05"));
        QCOMPARE(entry.notesFor(QStringLiteral("ru")), QStringLiteral("Исправления"));
        // There are no German notes, so the English ones are given.
        QCOMPARE(entry.notesFor(QStringLiteral("de")), QStringLiteral("Fixes"));
    }

    // An unreachable service gives nothing, not an exception.
    void serviceDown()
    {
        m_standIn->fail(0, 503, {{"error", "down"}}, 1, QStringLiteral("/app/version"));
        UpdateCheckService service(*m_stack->dio, {QStringLiteral("1.2.0"), QStringLiteral("1")});
        const auto out = finish(service.checkForUpdate());
        // The outer value must be set and the inner one empty: the call completed normally and
        // found nothing to report.
        QVERIFY(out.done && out.value && !out.value->has_value());
    }
};

ORVEL_TEST(TstHttpUpdateCheck)
#include "tst_http_update_check.moc"
