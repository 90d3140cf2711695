/*
 * Checks the helpers and view models behind the meeting pages: recording downloads, share texts,
 * card states, playback, polling and transcription. The view model tests fill a Deps struct with
 * fakes, construct the view model, which sends its first request at once, and then drive it with
 * scripted answers, player signals and clock advances. Scripted requests finish without waiting,
 * and a held download goes on only when the fake clock moves. The view models keep pointers and
 * callbacks into the fakes, so the fakes are declared first and must outlive them. Three of the
 * test classes set the shared locale before each test because they compare literal texts.
 */
#include "core/api/api_exception.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/url_scheme/share_service.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/call_detail_view_model.h"
#include "features/call_history/presentation/meeting_recordings_view_model.h"
#include "features/call_history/presentation/meeting_summaries_view_model.h"
#include "features/call_history/presentation/recording_requests.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/api/scripted_server.h"
#include "features/shared_media/domain/audio_message_player.h"

#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A player that records what it was asked and reports what the test tells it to.
class FakeAudioPlayer final : public AudioMessagePlayer
{
public:
    // Each request becomes one line of text in call order, so a test can compare the sequence as
    // well as the arguments. A rate of 1.5 reads "rate 1.5" and a rate of 1.0 reads "rate 1".
    QStringList calls;
    void play(const QString &url) override { calls << QStringLiteral("play ") + url; }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void seek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void stop() override { calls << QStringLiteral("stop"); }
    void setPlaybackRate(qreal rate) override { calls << QStringLiteral("rate %1").arg(rate); }
    // The controls above only record and emit nothing, so a test has to call these report methods
    // to move the player's state. After togglePlay the view model has asked for playback, but it
    // hears that sound started only through reportPlaying(true).
    void reportPlaying(bool on) { emit playingChanged(on); }
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportDuration(qint64 ms) { emit durationChanged(ms); }
    void reportCompleted() { emit completed(); }
    void reportFailure(const QString &text) { emit failed(text); }
};

// Answers requests from a script, at once: a path's queue of answers (the last repeats);
// a JSON string "fail" throws a service error.
struct FakeService
{
    // Keyed by the exact request path, percent-encoding included, so a request whose id is encoded
    // differently finds no script and fails.
    QHash<QString, QList<Json>> answers;
    QStringList gets;
    QStringList posts;
    bool failPosts = false;

    // The returned function holds a bare pointer to this object, so the service must stay in place
    // and outlive the view model that calls it.
    std::function<QCoro::Task<Json>(QString)> get()
    {
        return [this](QString path) { return answer(std::move(path)); };
    }
    std::function<QCoro::Task<Json>(QString)> post()
    {
        return [this](QString path) { return postAnswer(std::move(path)); };
    }
    // With the script {A, B} the requests receive A, B, B and so on, because the queue is never
    // popped below one element. operator[] creates an empty queue for an unscripted path, and an
    // empty queue counts as "fail", so an unexpected request ends in an error instead of hanging
    // the test.
    QCoro::Task<Json> answer(QString path)
    {
        gets << path;
        QList<Json> &queue = answers[path];
        // Copied out of the queue, since pop_front below destroys the element that front() refers
        // to.
        const Json next = queue.isEmpty() ? Json("fail") : queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        // Thrown inside a coroutine, so the exception is kept in the task and surfaces where the
        // caller awaits it, not at the call itself.
        if (next == Json("fail"))
            throw ApiException(500, QStringLiteral("boom"));
        co_return next;
    }
    QCoro::Task<Json> postAnswer(QString path)
    {
        // Recorded before the failure check, so posts lists refused attempts too.
        posts << path;
        if (failPosts)
            throw ApiException(503, QStringLiteral("busy"));
        co_return Json::object();
    }
};

// A download that waits until the test lets it finish, into a file of its own.
struct HeldDownloads
{
    QStringList started;
    QTemporaryDir dir;
    std::function<QCoro::Task<QString>(QString)> fn()
    {
        return [this](QString url) -> QCoro::Task<QString> {
            // Noted before the wait, so a test can see which downloads began while they are still
            // held.
            started << url;
            // Suspends until the test advances the fake clock by 1000 ms. The rest of the body
            // still reaches its members through the closure, so the function object must live
            // until the download ends. m_clock has to be set before the first call; both Rig::open
            // methods do that.
            co_await m_clock->sleep(1000);
            // The number is the count of downloads started by the time the wait ends, so a single
            // one is named orvel_rec_1.mp3.
            const QString path = dir.filePath(QStringLiteral("orvel_rec_%1.mp3").arg(started.size()));
            // A local of the coroutine, so it is closed and flushed before the awaiting code
            // resumes and reads the path.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("mp3-bytes");
            co_return path;
        };
    }
    FakeClock *m_clock = nullptr;
};

// The save dialog: answers the place it was given (none: cancelled) and keeps what it proposed.
struct SaveDialogAnswers
{
    // Empty unless a test sets it, so by default the dialog behaves as cancelled and nothing is
    // saved.
    std::optional<QString> place;
    QStringList proposed;
    SaveTargetChooser fn()
    {
        return [this](QString name) -> QCoro::Task<std::optional<QString>> {
            // Recorded on every call, so an empty list proves that the dialog was not asked for.
            proposed << name;
            // A copy: co_return moves from a member it names (docs/DEVELOPMENT.md,
            // "Coroutines").
            std::optional<QString> answer = place;
            co_return answer;
        };
    }
};

// Builds one call history entry whose gaps are deliberate inputs: there is no "isOutgoing", the
// duration is 0, the second participant has an empty name and the third has no userId. The summary
// id contains a slash, so a path built from it shows whether the id is encoded as one segment.
Json detailEntry(const char *status, const char *transcript = "")
{
    return Json{{"startedAt", "2026-03-05T09:00:00Z"},
                {"durationSec", 0},
                {"participants", Json::array({Json{{"userId", "me"}, {"displayName", "Me"}},
                                              Json{{"userId", "u2"}, {"displayName", ""}},
                                              Json{{"displayName", "Guest"}}})},
                {"summary", Json{{"id", "s/1"},
                                 {"status", status},
                                 {"summary", "Agreed"},
                                 {"recordingUrl", "https://cdn.test/rec/abc"},
                                 {"transcript", transcript}}}};
}

} // namespace

// Shared pieces of the meeting pages: speeds, download names, summary and share texts,
// card states.
class TstMeetingMedia : public QObject
{
    Q_OBJECT
private slots:
    void speeds()
    {
        QStringList seen;
        // The label is taken after each step, so the list starts at 1.5x; the fourth step proves
        // that the cycle wraps from 2x through 1x to 1.5x again.
        double speed = 1.0;
        for (int i = 0; i < 4; ++i) {
            speed = nextPlaybackSpeed(speed);
            seen << playbackSpeedLabel(speed);
        }
        QCOMPARE(seen, (QStringList{"1.5x", "2x", "1x", "1.5x"}));
        // 0.75 is not one of the steps of the cycle, and such a speed leads back to normal speed.
        QCOMPARE(nextPlaybackSpeed(0.75), 1.0);
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The last path segment becomes the end of the name, and .mp3 is added when that segment
        // has no extension of its own.
        QTest::newRow("no dot") << "https://h.test/rec/abc" << "orvel_rec_77_abc.mp3";
        QTest::newRow("own extension") << "https://h.test/rec/a.wav" << "orvel_rec_77_a.wav";
        // With no usable last segment, as here and after a trailing slash, the name falls back to
        // "recording".
        QTest::newRow("no path") << "https://h.test" << "orvel_rec_77_recording.mp3";
        QTest::newRow("trailing slash") << "https://h.test/rec/" << "orvel_rec_77_recording.mp3";
        // The segment decodes to ../../etc\passwd. Decoding must not let it climb out of the
        // target directory: the part up to the last slash is gone and the backslash turns into an
        // underscore.
        QTest::newRow("encoded separators") << "https://h.test/x/..%2F..%2Fetc%5Cpasswd"
                                            << "orvel_rec_77_etc_passwd.mp3";
        // Decodes to "..", which would name the parent directory, so the fallback name is used.
        QTest::newRow("dots only") << "https://h.test/x/%2E%2E" << "orvel_rec_77_recording.mp3";
        // Spaces survive, while quotes become underscores.
        QTest::newRow("spaces and quotes") << "https://h.test/my%20\"rec\".ogg"
                                           << "orvel_rec_77_my _rec_.ogg";
        // Too long to be written: cut, the extension kept.
        QTest::newRow("long name") << "https://h.test/" + QString(300, u'r') + ".m4a"
                                   << "orvel_rec_77_" + QString(116, u'r') + ".m4a";
    }
    void downloadNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // 77 is passed in and ends up in the name, which keeps the expected names fixed.
        const QString path = recordingDownloadPath(QStringLiteral("/tmp/d"), QUrl(url), 77);
        QCOMPARE(path, QStringLiteral("/tmp/d/") + name);
    }

    // Only web addresses are fetched; nothing is left behind by a refused one.
    void downloadRefusesOtherSchemes()
    {
        QTemporaryDir dir;
        // The last address has no scheme at all and must be refused like the two with a foreign
        // one.
        for (const QString &url : {u"file:///etc/passwd"_qs, u"ftp://h.test/a.mp3"_qs, u"abc"_qs}) {
            const auto outcome = finish(downloadToTemp(url, dir.path(), 1));
            QVERIFY2(!outcome.value && outcome.otherError.contains(u"not a web address"),
                     qPrintable(url));
        }
        // Checked after all three attempts, so a file created before the scheme was examined would
        // show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A recording cut short on the way was kept and reported saved. Only a whole file (as
    // long as announced) is kept; a cut one or an error answer leaves nothing behind.
    void downloadKeepsOnlyWholeFiles_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("kept");
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n";
        QTest::newRow("whole") << head + "Content-Length: 10\r\n\r\n0123456789" << true;
        // Announces 4000 bytes but carries 10. The status is still 200, so only the comparison
        // with the announced length can reveal the cut.
        QTest::newRow("cut") << head + "Content-Length: 4000\r\n\r\n0123456789" << false;
        QTest::newRow("error") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n")
                               << false;
    }
    void downloadKeepsOnlyWholeFiles()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, kept);
        // Replies to any request with the raw bytes of the row, headers included, which is what
        // allows a false Content-Length.
        ScriptedServer server([&](const ScriptedServer::Request &) { return raw; });
        QTemporaryDir dir;
        const auto outcome =
            finish(downloadToTemp(server.base() + u"/rec/a.mp3"_qs, dir.path(), 5));
        QCOMPARE(bool(outcome.value), kept);
        // The directory listing is compared, not just the returned path, so a partial file under
        // another name would fail the test as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 kept ? QStringList{u"orvel_rec_5_a.mp3"_qs} : QStringList());
        if (kept) {
            QFile file(*outcome.value);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("0123456789"));
        }
    }

    // A downloaded recording goes where the save dialog says, and the page says where; a
    // cancelled dialog says nothing; a dialog that cannot open, a place that cannot be written
    // and a failed download each say so. The download itself never stays behind.
    void savingADownload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said"); // ⟨place⟩ stands for the chosen path
        QTest::addColumn<bool>("isError");
        // The expected texts come from the current localization because this class sets no locale
        // of its own.
        const AppLocalizations &t = Localization::instance().current();
        const QString place = u"⟨place⟩"_qs;
        QTest::newRow("saved") << u"save"_qs << t.callHistoryRecordingSaved(place) << false;
        QTest::newRow("replaces a file") << u"replace"_qs << t.callHistoryRecordingSaved(place) << false;
        QTest::newRow("cancelled") << u"cancel"_qs << QString() << false;
        QTest::newRow("no dialog") << u"no dialog"_qs << t.fileDialogUnavailable() << true;
        QTest::newRow("unwritable") << u"unwritable"_qs << t.callHistoryRecordingSaveFailed(place)
                                    << true;
        QTest::newRow("download fails") << u"download fails"_qs
                                        << u"Download failed: ApiException(404): gone"_qs << true;
    }
    void savingADownload()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        QFETCH(bool, isError);
        QTemporaryDir dir;
        const QString downloaded = dir.filePath(u"orvel_rec_7_meeting.mp3"_qs);
        // The "gone" directory is never created, so opening a file inside it fails on any
        // platform.
        const QString place = QDir(dir.path()).filePath(how == u"unwritable" ? u"gone/meeting.mp3"_qs
                                                                             : u"meeting.mp3"_qs);
        if (how == u"replace") {
            QFile old(place);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the new content (13 bytes against 9), so a file overwritten without
            // being truncated would keep a tail and fail the content check below.
            old.write("an older file");
        }
        const auto download = [&](QString) -> QCoro::Task<QString> {
            if (how == u"download fails")
                throw ApiException(404, u"gone"_qs);
            QFile f(downloaded);
            f.open(QIODevice::WriteOnly);
            f.write("mp3-bytes");
            co_return downloaded;
        };
        QStringList proposed;
        const SaveTargetChooser choose = [&](QString name) -> QCoro::Task<std::optional<QString>> {
            proposed << name;
            // Thrown from the dialog step, after the download has finished, so this row also
            // checks that the downloaded file is removed on that path.
            if (how == u"no dialog")
                throw FileDialogUnavailable("no window to show it over");
            co_return how == u"cancel" ? std::nullopt : std::optional<QString>(place);
        };
        QObject page;
        const auto outcome = finish(downloadAndSaveRecording(&page, download, choose, u"https://r/m"_qs));
        // Two levels of optional: the outer one is set when the coroutine ended without an
        // exception, the inner one when there is something to tell the user. Even the failing rows
        // need the outer value, because errors have to arrive as notices.
        QVERIFY(outcome.value);
        const std::optional<RecordingNotice> notice = *outcome.value;
        // The temporary directory exists only from here on, so the data rows could not contain the
        // real path. Native separators are used because the notice shows the path that way.
        said.replace(u"⟨place⟩"_qs, QDir::toNativeSeparators(place));
        QCOMPARE(notice ? notice->text : QString(), said);
        QCOMPARE(notice ? notice->isError : false, isError);
        // The dialog opens only after a successful download, and it is offered the bare file name
        // without the directory.
        QCOMPARE(proposed, how == u"download fails" ? QStringList() : QStringList{u"orvel_rec_7_meeting.mp3"_qs});
        // Holds for every row: saved, cancelled and failed runs alike must leave no temporary
        // file.
        QVERIFY(!QFile::exists(downloaded));
        QFile saved(place);
        if (how == u"save" || how == u"replace") {
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray("mp3-bytes"));
        } else {
            QVERIFY(!saved.exists());
        }
    }

    void summaryAndShareTexts()
    {
        // The limit is inclusive: 120 characters stay whole, while 121 are cut to 120 plus three
        // dots.
        QCOMPARE(summaryCardText(QString(120, u'a')), QString(120, u'a'));
        QCOMPARE(summaryCardText(QString(121, u'a')), QString(120, u'a') + "...");
        // The id is encoded as a single path segment, so its space becomes %20 and its slash %2F
        // and cannot split the address.
        const QString link = meetingShareLink(QStringLiteral("https://api.orvel.test"), u"m 1/2"_qs);
        QCOMPARE(link, u"https://api.orvel.test/meeting/m%201%2F2"_qs);
        // Share texts have a limit of their own, 200 characters: 250 are cut and get dots, exactly
        // 200 are left alone.
        QCOMPARE(meetingShareText(u"Meeting summary"_qs, QString(250, u'b'), link),
                 u"Meeting summary:\n"_qs + QString(200, u'b') + u"...\n\n"_qs + link);
        QCOMPARE(meetingShareText(u"T"_qs, QString(200, u'b'), link),
                 u"T:\n"_qs + QString(200, u'b') + u"\n\n"_qs + link);
        // Without a summary the title is dropped too, leaving the link alone.
        QCOMPARE(meetingShareText(u"T"_qs, QString(), link), link);
    }

    void cardStates()
    {
        // Compared as strings so that a mismatch prints the state names. A missing status counts
        // as ready, and failed_no_audio is treated as a failure.
        QCOMPARE(toString(meetingCardState(u"processing"_qs)), toString(MeetingCardState::processing));
        QCOMPARE(toString(meetingCardState(u"failed"_qs)), toString(MeetingCardState::failed));
        QCOMPARE(toString(meetingCardState(u"failed_no_audio"_qs)), toString(MeetingCardState::failed));
        QCOMPARE(toString(meetingCardState(u"done"_qs)), toString(MeetingCardState::ready));
        QCOMPARE(toString(meetingCardState(std::nullopt)), toString(MeetingCardState::ready));
        QCOMPARE(toString(MeetingCardState::failed), u"MeetingCardState.failed"_qs);
    }
};

// The call detail page's view model on a fake clock and a scripted service.
class TstCallDetail : public QObject
{
    Q_OBJECT

    struct Rig
    {
        FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC)};
        FakeService service;
        // Not owned: it points at the player that open() hands to the view model, so it is valid
        // only while that view model lives.
        FakeAudioPlayer *player = nullptr;
        HeldDownloads downloads;
        SaveDialogAnswers saveDialog;
        QStringList pushed;
        QStringList summaries;

        // Wires the fakes and constructs the view model, which sends its first request, so answers
        // must be scripted before this call. The callbacks capture this Rig, which therefore must
        // not be moved and has to outlive the result.
        std::unique_ptr<CallDetailViewModel> open()
        {
            downloads.m_clock = &clock;
            CallDetailViewModel::Deps d;
            d.entryId = QStringLiteral("e/1");
            d.get = service.get();
            d.post = service.post();
            d.clock = &clock;
            auto p = std::make_unique<FakeAudioPlayer>();
            // Taken before the move, as p is empty afterwards.
            player = p.get();
            d.player = std::move(p);
            d.currentUserId = [] { return std::optional<QString>(QStringLiteral("me")); };
            d.push = [this](const QString &l) { pushed << l; };
            d.openSummary = [this](const QString &id) { summaries << id; };
            d.download = downloads.fn();
            d.chooseSaveTarget = saveDialog.fn();
            return std::make_unique<CallDetailViewModel>(std::move(d));
        }
    };

private slots:
    void init() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    // The locale is shared by the whole process, so the classes that run later start from "ru" and
    // not from this class's "en".
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    // The entry's id is one encoded segment; a processing summary reloads every 15 s until
    // the answer is ready; the ready entry shows the summary and the transcript button.
    void pollsWhileProcessing()
    {
        Rig rig;
        const QString path = u"/voice/call-history/e%2F1"_qs;
        rig.service.answers[path] = {detailEntry("processing"), detailEntry("processing"),
                                     detailEntry("ready")};
        auto vm = rig.open();
        // Already requested when open() returns, with the slash of "e/1" sent as %2F.
        QCOMPARE(rig.service.gets, QStringList{path});
        QVERIFY(vm->processing());
        QVERIFY(!vm->showSummary());
        QVERIFY(!vm->showTranscriptButton());
        // One millisecond short of the interval nothing may be sent; the next step completes the
        // 15 seconds.
        rig.clock.advance(14999);
        QCOMPARE(rig.service.gets.size(), 1);
        rig.clock.advance(1);
        QCOMPARE(rig.service.gets.size(), 2);
        // The second answer was still processing, so a new wait of 15 seconds had begun after it.
        rig.clock.advance(15000);
        QCOMPARE(rig.service.gets.size(), 3);
        QVERIFY(!vm->processing());
        QVERIFY(vm->showSummary());
        QVERIFY(vm->showTranscriptButton());
        // A ready answer must not arm another timer; the minute that follows confirms that no
        // request is sent.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        rig.clock.advance(60000);
        QCOMPARE(rig.service.gets.size(), 3);
        // The id goes to the callback as it is, without encoding.
        vm->openSummary();
        QCOMPARE(rig.summaries, QStringList{u"s/1"_qs});
    }

    void failedReloadAndLeavingStopPolling()
    {
        Rig rig;
        const QString path = u"/voice/call-history/e%2F1"_qs;
        rig.service.answers[path] = {detailEntry("processing"), Json("fail")};
        auto vm = rig.open();
        rig.clock.advance(15000);
        QCOMPARE(vm->status(), u"failed"_qs);
        // A failed reload ends the polling, so from here only retry() brings the page back.
        QCOMPARE(rig.clock.pendingTimers(), 0);

        // Replaces the script, whose last entry "fail" would otherwise repeat for the retry.
        rig.service.answers[path] = {detailEntry("processing")};
        vm->retry();
        QCOMPARE(rig.clock.pendingTimers(), 1);
        // Destroying the view model while it waits must remove its timer, which would otherwise
        // fire for an object that is gone.
        vm.reset();
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void headerAndParticipants()
    {
        Rig rig;
        rig.service.answers[u"/voice/call-history/e%2F1"_qs] = {detailEntry("ready", "text")};
        auto vm = rig.open();
        QVERIFY(vm->outgoing());               // "isOutgoing" absent
        QCOMPARE(vm->duration(), QString());   // 0 s: no pill
        // The entry starts at 09:00 UTC on the fake clock's date. The expected hour is converted
        // to local time, as the page shows it, so it does not depend on the machine's time zone.
        QCOMPARE(vm->dateLine(), QStringLiteral("Today, ") +
                                     QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC)
                                         .toLocalTime().toString(u"HH:mm"));
        QVERIFY(!vm->showTranscriptButton()); // a transcript exists
        const QVariantList rows = vm->participants();
        QCOMPARE(rows.size(), 3);
        // Row 0 is the current user, recognised by the id "me" from currentUserId. An empty name
        // falls back to "Unknown", and a participant without an id cannot be opened.
        QCOMPARE(rows[0].toMap()["name"].toString(), u"Me (You)"_qs);
        QCOMPARE(rows[0].toMap()["tappable"].toBool(), false);
        QCOMPARE(rows[1].toMap()["name"].toString(), u"Unknown"_qs);
        QCOMPARE(rows[1].toMap()["tappable"].toBool(), true);
        QCOMPARE(rows[2].toMap()["tappable"].toBool(), false);
        // The first two calls must do nothing, so the single pushed route comes from row 1.
        vm->openParticipant(0);
        vm->openParticipant(2);
        vm->openParticipant(1);
        QCOMPARE(rig.pushed, QStringList{u"/dashboard/user/u2"_qs});
    }

    void playerSpeedAndSeek()
    {
        Rig rig;
        rig.service.answers[u"/voice/call-history/e%2F1"_qs] = {detailEntry("ready")};
        auto vm = rig.open();
        QStringList speeds;
        for (int i = 0; i < 3; ++i) {
            vm->cycleSpeed();
            speeds << vm->speedText();
        }
        QCOMPARE(speeds, (QStringList{"1.5x", "2x", "1x"}));
        vm->cycleSpeed(); // 1.5x before anything plays: playback starts at it
        // No duration has been reported yet, so there is nothing to seek in.
        QVERIFY(!vm->sliderEnabled());
        vm->togglePlay();
        // Only the last two calls are compared, so earlier ones do not matter. The rate follows
        // play, which is how a speed chosen beforehand reaches the new playback.
        QCOMPARE(rig.player->calls.mid(rig.player->calls.size() - 2),
                 (QStringList{u"play https://cdn.test/rec/abc"_qs, u"rate 1.5"_qs}));
        rig.player->reportPlaying(true);
        rig.player->reportDuration(62000);
        rig.player->reportPosition(31000);
        QVERIFY(vm->playing());
        // 31000 of 62000 ms is half the length, and 62 seconds read as 01:02.
        QCOMPARE(vm->sliderValue(), 0.5);
        QCOMPARE(vm->positionText(), u"00:31"_qs);
        QCOMPARE(vm->lengthText(), u"01:02"_qs);
        vm->seek(0.25);
        // The slider passes a fraction: 0.25 of 62000 ms is 15500 ms.
        QCOMPARE(rig.player->calls.last(), u"seek 15500"_qs);
        vm->togglePlay();
        QCOMPARE(rig.player->calls.last(), u"pause"_qs);
        // The playing flag follows the player's report. Since the recording is already loaded, the
        // next toggle resumes it and does not play it from the start.
        rig.player->reportPlaying(false);
        QVERIFY(!vm->playing());
        vm->togglePlay();
        QCOMPARE(rig.player->calls.last(), u"resume"_qs);
        rig.player->reportCompleted();
        QCOMPARE(vm->positionText(), u"00:00"_qs);

        // A recording that cannot play (no sound output, no decoder) is said so, and the
        // player does not stay "playing" in silence.
        QSignalSpy notices(vm.get(), &CallDetailViewModel::notice);
        vm->togglePlay();
        rig.player->reportPlaying(true);
        rig.player->reportFailure(u"no sound output"_qs);
        // The fake's stop() emits nothing, so the view model has to clear the flag itself on
        // failure.
        QVERIFY(!vm->playing());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"This recording cannot be played on this computer"_qs);
        QCOMPARE(notices[0][1].toBool(), true);
        QCOMPARE(rig.player->calls.last(), u"stop"_qs);
    }

    // One download at a time; the file goes where the save dialog says and the page says
    // where; a transcription request reloads the entry, a failed one shows the error and
    // does not.
    void downloadAndTranscription()
    {
        Rig rig;
        const QString path = u"/voice/call-history/e%2F1"_qs;
        rig.service.answers[path] = {detailEntry("ready")};
        auto vm = rig.open();
        QTemporaryDir chosen;
        rig.saveDialog.place = chosen.filePath(u"call.mp3"_qs);
        QSignalSpy notices(vm.get(), &CallDetailViewModel::notice);
        vm->downloadRecording();
        // Ignored, because the first download is still held by the clock.
        vm->downloadRecording();
        QVERIFY(vm->downloading());
        QCOMPARE(rig.downloads.started.size(), 1);
        rig.clock.advance(1000);
        // Waits with the event loop running, so the steps after the download may finish later than
        // the clock advance.
        QTRY_VERIFY(!vm->downloading());
        QCOMPARE(rig.saveDialog.proposed, QStringList{u"orvel_rec_1.mp3"_qs});
        QVERIFY(QFile::exists(*rig.saveDialog.place));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(),
                 u"Recording saved: "_qs + QDir::toNativeSeparators(*rig.saveDialog.place));
        QCOMPARE(notices[0][1].toBool(), false);

        rig.service.failPosts = true;
        vm->requestTranscription();
        // Still only the first load: a refused request must not reload the entry.
        QCOMPARE(rig.service.gets.size(), 1);
        QCOMPARE(notices.last().at(0).toString(), u"Error: ApiException(503): busy"_qs);
        // The flag must be cleared after a failure too, or the second attempt below could be
        // blocked.
        QVERIFY(!vm->requestingTranscript());

        rig.service.failPosts = false;
        vm->requestTranscription();
        // The path carries the summary's id, "s/1" encoded, and not the id of the call entry.
        QCOMPARE(rig.service.posts.last(), u"/voice/recordings/s%2F1/transcribe"_qs);
        QCOMPARE(rig.service.gets.size(), 2);
    }
};

// The recordings page: one player across cards, the per-recording sets and flags.
class TstMeetingRecordings : public QObject
{
    Q_OBJECT

    struct Rig
    {
        FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC)};
        FakeService service;
        FakeAudioPlayer *player = nullptr;
        HeldDownloads downloads;
        SaveDialogAnswers saveDialog;
        QStringList summaries;

        // The same wiring as in the call detail tests, and under the same rules: script the
        // answers first and keep the Rig alive longer than the view model.
        std::unique_ptr<MeetingRecordingsViewModel> open()
        {
            downloads.m_clock = &clock;
            MeetingRecordingsViewModel::Deps d;
            d.get = service.get();
            d.post = service.post();
            d.clock = &clock;
            auto p = std::make_unique<FakeAudioPlayer>();
            player = p.get();
            d.player = std::move(p);
            d.openSummary = [this](const QString &id) { summaries << id; };
            d.download = downloads.fn();
            d.chooseSaveTarget = saveDialog.fn();
            return std::make_unique<MeetingRecordingsViewModel>(std::move(d));
        }
    };

    // Reads a card through the list model interface, the way a view does, so the role mapping is
    // tested along with the values.
    static QVariant role(MeetingRecordingsViewModel &vm, int row, int role)
    {
        return vm.data(vm.index(row), role);
    }

private slots:
    void init() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    void cardsAndTranscriptRow()
    {
        Rig rig;
        // Each card covers one case: plain, with a summary but no address, with a transcript, and
        // still processing. Keys left out check the defaults.
        rig.service.answers[u"/voice/recordings"_qs] = {Json::array(
            {Json{{"id", "a"}, {"recordingUrl", "https://r/a"}, {"durationSec", 3600},
                  {"participants", Json::array({"Anna", "Oleg"})}},
             Json{{"id", "b"}, {"durationSec", 59}, {"hasSummary", true}},
             Json{{"id", "c"}, {"recordingUrl", "https://r/c"}, {"hasTranscript", true}},
             Json{{"id", "d"}, {"recordingUrl", "https://r/d"}, {"status", "processing"}}})};
        auto vm = rig.open();
        using R = MeetingRecordingsViewModel;
        QCOMPARE(vm->rowCount(), 4);
        // 3600 seconds show hours and minutes, 59 seconds show minutes and seconds. The unit
        // letters are the same under the "en" locale set above.
        QCOMPARE(role(*vm, 0, R::LengthRole).toString(), u"1ч 00м"_qs);
        QCOMPARE(role(*vm, 1, R::LengthRole).toString(), u"0м 59с"_qs);
        QCOMPARE(role(*vm, 0, R::ParticipantsRole).toString(), u"Anna, Oleg"_qs);
        QCOMPARE(role(*vm, 1, R::HasUrlRole).toBool(), false);
        // (chip, processing, button) per card
        const QList<std::tuple<bool, bool, bool>> rows{
            {false, false, true}, {true, false, true}, {true, false, false}, {false, true, false}};
        // A summary alone brings the chip but keeps the button, a transcript brings the chip and
        // removes the button, and a card being processed shows neither.
        for (int i = 0; i < rows.size(); ++i) {
            const auto [chip, processing, button] = rows[i];
            QCOMPARE(role(*vm, i, R::TranscriptReadyRole).toBool(), chip);
            QCOMPARE(role(*vm, i, R::ProcessingRole).toBool(), processing);
            QCOMPARE(role(*vm, i, R::TranscribeButtonRole).toBool(), button);
        }
        // section() drops the first line, so the title is not part of this check.
        QCOMPARE(vm->shareText(0).section(u'\n', 1), u"Participants: Anna, Oleg\n\nhttps://r/a"_qs);
        // Without participants the line stays, with nothing after the label.
        QCOMPARE(vm->shareText(1).section(u'\n', 1, 1), u"Participants: "_qs);
        vm->openTranscript(1);
        QCOMPARE(rig.summaries, QStringList{u"b"_qs});
    }

    // B stops A; A falls back to 00:00 and loses the speed pill; B does not inherit A's
    // length; completion leaves no card current.
    void onePlayerAcrossCards()
    {
        Rig rig;
        rig.service.answers[u"/voice/recordings"_qs] = {Json::array(
            {Json{{"id", "a"}, {"recordingUrl", "https://r/a"}},
             Json{{"id", "b"}, {"recordingUrl", "https://r/b"}}})};
        auto vm = rig.open();
        using R = MeetingRecordingsViewModel;
        vm->togglePlay(0);
        rig.player->reportPlaying(true);
        rig.player->reportDuration(60000);
        rig.player->reportPosition(30000);
        QCOMPARE(role(*vm, 0, R::PositionRole).toString(), u"00:30"_qs);
        QCOMPARE(role(*vm, 0, R::SliderValueRole).toDouble(), 0.5);
        vm->togglePlay(1);
        // stop has to precede the second play, since both cards share one player. The new card
        // starts at normal speed.
        QCOMPARE(rig.player->calls.mid(rig.player->calls.size() - 3),
                 (QStringList{u"stop"_qs, u"play https://r/b"_qs, u"rate 1"_qs}));
        QCOMPARE(role(*vm, 0, R::CurrentRole).toBool(), false);
        QCOMPARE(role(*vm, 0, R::PositionRole).toString(), u"00:00"_qs);
        QCOMPARE(role(*vm, 0, R::SliderValueRole).toDouble(), 0.0);
        QCOMPARE(role(*vm, 1, R::CurrentRole).toBool(), true);
        // The 60000 ms belonged to the first card; until the player reports a length for the
        // second, its text is empty and its slider disabled.
        QCOMPARE(role(*vm, 1, R::PlayerLengthRole).toString(), QString());
        QCOMPARE(role(*vm, 1, R::SliderEnabledRole).toBool(), false);
        rig.player->reportCompleted();
        for (int row : {0, 1}) {
            QCOMPARE(role(*vm, row, R::CurrentRole).toBool(), false);
            QCOMPARE(role(*vm, row, R::PositionRole).toString(), u"00:00"_qs);
        }

        // A card whose recording cannot play tells the user and is no longer current.
        QSignalSpy notices(vm.get(), &MeetingRecordingsViewModel::notice);
        vm->togglePlay(1);
        rig.player->reportFailure(u"format not supported"_qs);
        QCOMPARE(role(*vm, 1, R::CurrentRole).toBool(), false);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"This recording cannot be played on this computer"_qs);
    }

    void downloadsAndTranscriptionsPerRecording()
    {
        Rig rig;
        rig.service.answers[u"/voice/recordings"_qs] = {Json::array(
            {Json{{"id", "a"}, {"recordingUrl", "https://r/a"}},
             Json{{"id", "b"}, {"recordingUrl", "https://r/b"}}})};
        auto vm = rig.open();
        using R = MeetingRecordingsViewModel;
        vm->downloadRecording(0);
        vm->downloadRecording(1);
        // The recording is still being fetched, so this repeat is ignored, while the other card's
        // download was free to start beside it.
        vm->downloadRecording(0);
        QCOMPARE(rig.downloads.started, (QStringList{u"https://r/a"_qs, u"https://r/b"_qs}));
        QVERIFY(role(*vm, 0, R::DownloadingRole).toBool());
        QVERIFY(role(*vm, 1, R::DownloadingRole).toBool());
        // Ends both waits. No save place was set, so the dialog counts as cancelled and the
        // download is over at once.
        rig.clock.advance(1000);
        QVERIFY(!role(*vm, 0, R::DownloadingRole).toBool());

        vm->transcribe(1);
        QCOMPARE(rig.service.posts, QStringList{u"/voice/recordings/b/transcribe"_qs});
        // The first request came from open(), the second follows the accepted transcription.
        QCOMPARE(rig.service.gets.size(), 2); // reloaded
    }
};

// The meeting summaries list and one meeting's page.
class TstMeetingSummaries : public QObject
{
    Q_OBJECT
private slots:
    void init() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    void cardsAndPolling()
    {
        FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC));
        FakeService service;
        QStringList opened;
        // The first entry carries a summary and a task count although it is still processing, to
        // show that the card hides both until it is done.
        const Json processing = Json::array(
            {Json{{"id", "p"}, {"status", "processing"}, {"durationSec", 59}, {"actionItemsCount", 3},
                  {"summary", "x"}},
             Json{{"id", "f"}, {"status", "failed_no_audio"}},
             Json{{"id", "r"}, {"status", "done"}, {"actionItemsCount", 2},
                  {"summary", std::string(121, 'a')},
                  {"createdAt", "2026-03-05T14:07:00"}}});
        Json ready = processing;
        ready[0]["status"] = "done";
        // One answer per load: the first on construction, the others after 15 and 30 seconds. The
        // failed entry remains in the last list, so a failure does not keep the polling alive.
        service.answers[u"/voice/meetings"_qs] = {processing, processing, ready};
        MeetingSummariesViewModel::Deps d;
        d.get = service.get();
        d.clock = &clock;
        d.openSummary = [&](const QString &id) { opened << id; };
        auto vm = std::make_unique<MeetingSummariesViewModel>(std::move(d));
        using R = MeetingSummariesViewModel;
        auto role = [&](int row, int r) { return vm->data(vm->index(row), r); };
        QCOMPARE(role(0, R::ProcessingRole).toBool(), true);
        QCOMPARE(role(0, R::TasksRole).toString(), QString());
        QCOMPARE(role(0, R::SummaryRole).toString(), QString());
        // Whole minutes, rounded down: 59 seconds give 0.
        QCOMPARE(role(0, R::LengthRole).toString(), u"0 мин"_qs);
        QCOMPARE(role(1, R::FailedRole).toBool(), true);
        QCOMPARE(role(2, R::TasksRole).toString(), u"2 задач"_qs);
        QCOMPARE(role(2, R::SummaryRole).toString(), QString(120, u'a') + "...");
        // The entry has no title, so one is made from its creation time. That time has no zone
        // suffix and is read as local, so the hour is the same on any machine.
        QCOMPARE(role(2, R::TitleRole).toString(), u"Meeting 5.03 14:07"_qs);
        // A card being processed does not open, a failed one does, so only "f" arrives.
        vm->open(0);
        vm->open(1);
        QCOMPARE(opened, QStringList{u"f"_qs});

        clock.advance(15000);
        QCOMPARE(service.gets.size(), 2);
        // The second answer still has a processing entry, so another reload is waiting.
        QVERIFY(vm->pollPending());
        clock.advance(15000);
        QCOMPARE(service.gets.size(), 3);
        QVERIFY(!vm->pollPending());
        clock.advance(60000);
        QCOMPARE(service.gets.size(), 3);
    }

    void detailSectionsAndShare()
    {
        FakeService service;
        // Action items come in three shapes: with an assignee, without one, and as a plain string.
        // Each must become a row with a task text.
        service.answers[u"/voice/meetings/m1"_qs] = {Json{
            {"summary", std::string(250, 's')},
            {"keyPoints", Json::array({"k1"})},
            {"actionItems", Json::array({Json{{"task", "Write"}, {"assignee", "Anna"}},
                                         Json{{"task", "Read"}}, "Plain"})},
            {"participants", Json::array({"Anna", "Oleg"})}}};
        MeetingSummaryDetailViewModel::Deps d;
        d.meetingId = QStringLiteral("m1");
        d.get = service.get();
        d.primaryHost = QStringLiteral("https://api.orvel.test");
        MeetingSummaryDetailViewModel vm(std::move(d));
        QCOMPARE(vm.status(), u"ready"_qs);
        QCOMPARE(vm.participants(), u"Anna, Oleg"_qs);
        const QVariantList tasks = vm.tasks();
        QCOMPARE(tasks.size(), 3);
        QCOMPARE(tasks[1].toMap()["assignee"].toString(), QString());
        QCOMPARE(tasks[2].toMap()["task"].toString(), u"Plain"_qs);
        // The 250 characters are cut to the share limit of 200, and the link is built from
        // primaryHost and the meeting id.
        QCOMPARE(vm.shareText(), u"Meeting summary:\n"_qs + QString(200, u's') +
                                     u"...\n\nhttps://api.orvel.test/meeting/m1"_qs);

        // A failed load shares the link alone.
        MeetingSummaryDetailViewModel::Deps f;
        f.meetingId = QStringLiteral("gone");
        // Nothing is scripted for the meeting "gone", so the fake service answers with an error.
        f.get = service.get();
        f.primaryHost = QStringLiteral("https://api.orvel.test");
        MeetingSummaryDetailViewModel failed(std::move(f));
        QCOMPARE(failed.status(), u"failed"_qs);
        QCOMPARE(failed.shareText(), u"https://api.orvel.test/meeting/gone"_qs);
    }
};

// The classes use Q_OBJECT inside a .cpp file, so the generated moc code is included at the end,
// after their definitions. A new test class needs its own ORVEL_TEST line here to be registered.
ORVEL_TEST(TstMeetingMedia)
ORVEL_TEST(TstCallDetail)
ORVEL_TEST(TstMeetingRecordings)
ORVEL_TEST(TstMeetingSummaries)
#include "tst_meeting_pages.moc"
