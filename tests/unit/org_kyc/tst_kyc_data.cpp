#include "core/api/api_exception.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/secure_storage_codec.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/org_kyc/cached_repositories.h"

#include <qcoro/qcorosignal.h>

#include <QFile>
#include <deque>

using namespace orvel;
using namespace orvel::test;

namespace {

// The document number and first name double as the needles that applicantCopyIsSealed() searches
// the database bytes for.
const Json kApplicant = Json::parse(R"({"applicantId":"appl-1","info":{"firstName":"Anna"},
    "idDocs":[{"idDocType":"PASSPORT","number":"LV9988776"}],"addresses":[]})");

void seed(const StandIn &s, const Json &answers)
{
    // Copies the answers to add the user id, which must match the user CachedRepositories signs
    // in.
    Json body = answers;
    body["userId"] = "u-demo";
    control(s, 0, QStringLiteral("/kyc/seed"), body);
}

// One state as a short text: its name and the fields that tell states apart.
QString describe(const KycState &state)
{
    // Each state is a type of its own, so if constexpr keeps the lambda from naming fields a state
    // lacks. A loaded state with a date and data comes out as "KycStatusLoaded VERIFIED at=t
    // data=appl-1".
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            QString out = QString::fromLatin1(s.name);
            if constexpr (std::is_same_v<S, KycStatusLoaded>) {
                out += u' ' + s.status;
                // Optional parts are added just when set, so an expected text without "reason="
                // also proves that the reason is absent.
                if (s.rejectionReason)
                    out += QStringLiteral(" reason=") + *s.rejectionReason;
                if (s.verifiedAt)
                    out += QStringLiteral(" at=") + *s.verifiedAt;
                if (s.inProgress)
                    out += QStringLiteral(" begun");
                if (s.applicantData)
                    out += QStringLiteral(" data=") + s.applicantData->applicantId;
            } else if constexpr (std::is_same_v<S, KycApplicantDataLoading>) {
                out += u' ' + s.status;
                if (s.verifiedAt)
                    out += QStringLiteral(" at=") + *s.verifiedAt;
            } else if constexpr (std::is_same_v<S, KycSdkReady>) {
                // The label is written even for an empty address, which gives "KycSdkReady url="
                // in the start-empty row.
                out += QStringLiteral(" url=") + s.url;
            } else if constexpr (std::is_same_v<S, KycError>) {
                out += u' ' + s.message;
            }
            return out;
        },
        state);
}

} // namespace

// Holds the fake repository's answers until the test opens it, so requests overlap.
class KycGate : public QObject
{
    Q_OBJECT
signals:
    // One emission resumes every status request waiting at that moment.
    void opened();
};

namespace {

// Answers from scripts; each answer a function that returns or throws.
struct FakeKycRepository final : IKycRepository
{
    // Each queue is used from the front, one entry per request, so the order of push_back is the
    // order of the answers.
    std::deque<std::function<Json()>> statuses;
    std::deque<std::function<SumsubApplicantEntity()>> applicants;
    std::deque<std::function<KycStartResponse()>> starts;
    // While null, status requests answer without waiting.
    KycGate *gate = nullptr;

    template <typename T> static std::function<T()> take(std::deque<std::function<T()>> &q)
    {
        // front() on an empty deque is undefined behaviour, so an unscripted request gets a
        // function that throws. The holder then sees a failed request.
        if (q.empty())
            return [] () -> T { throw std::runtime_error("no answer scripted"); };
        // Moved out and popped, so an answer serves one request and a repeat needs its own entry.
        auto f = std::move(q.front());
        q.pop_front();
        return f;
    }
    QCoro::Task<Json> getKycStatus() override
    {
        // Taken before the wait, which ties answers to requests in the order they were made,
        // whatever order they resume in.
        auto answer = take(statuses);
        if (gate)
            co_await qCoro(gate, &KycGate::opened);
        // The script runs inside the coroutine and after the gate, so an exception it throws
        // reaches whoever awaits the task, as a failed request's would.
        co_return answer();
    }
    QCoro::Task<KycStartResponse> startKyc() override
    {
        auto answer = take(starts);
        co_return answer();
    }
    QCoro::Task<SumsubApplicantEntity> getApplicantData() override
    {
        auto answer = take(applicants);
        co_return answer();
    }
};

std::function<Json()> status(const char *json)
{
    // Parsed here and captured by value, so a script can be called after the source text is gone.
    const Json value = Json::parse(json);
    return [value] { return value; };
}
std::function<SumsubApplicantEntity()> applicant()
{
    // Reads the JSON when the script is called, so each call makes a fresh entity.
    return [] { return SumsubApplicantEntity::fromJson(kApplicant); };
}
template <typename T> std::function<T()> apiFailure(const char *message)
{
    const QString text = QString::fromLatin1(message);
    // The explicit return type is needed: a lambda that only throws would be deduced as returning
    // void. T appears in no parameter, so callers have to name it.
    return [text]() -> T { throw ApiException(503, text); };
}

} // namespace

// The verification data access against the stand-in (fresh and stale cached copies on a fake
// clock, the sealed applicant copy) and the state holder's orders of states.
class TstKycData : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    void failNext(const QString &path)
    {
        // One 503 for this path; the request after it gets the seeded answer again.
        m_standIn.fail(0, 503, Json{{"message", "service down"}}, 1, path);
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // The three requests as sent, and their answers read.
    void requests()
    {
        CachedRepositories stack(m_standIn);
        // The seeded start carries no form address, which must be read as an empty string and not
        // as an error.
        seed(m_standIn, Json{{"start", Json{{"sumsubApplicantId", "s-1"}}}});
        const auto start = finish(stack.kyc->startKyc());
        QVERIFY2(start.value, qPrintable(start.otherError));
        QCOMPARE(start.value->webSdkUrl, QString());
        QCOMPARE(*start.value->applicantId, u"s-1");
        const Json posted = recorded(m_standIn, 0, QStringLiteral("/kyc/start"))[0];
        QVERIFY(posted["method"] == "POST");
        // The start request sends an empty object as its body, not an absent one.
        QVERIFY(posted["body"] == Json::object());
        const auto statusAnswer = finish(stack.kyc->getKycStatus());
        QVERIFY((*statusAnswer.value)["status"] == "UNVERIFIED");
        const auto data = finish(stack.kyc->getApplicantData());
        QCOMPARE(data.value->idDocs.size(), 1);
    }

    // A failed request answers from a copy while it is fresh (a stamp in the future counts
    // as fresh), else with the request's own ApiException.
    void cachedCopies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("fromCopy");
        // The rows sit one second either side of each limit: a status copy is still used at 299 s
        // and refused at 301 s, applicant data at 599 s and 601 s. Changing either limit in the
        // cache means changing its pair here.
        QTest::newRow("status at 299 s") << "/kyc/status" << qint64(299000) << true;
        QTest::newRow("status at 301 s") << "/kyc/status" << qint64(301000) << false;
        // A negative age sets the clock back a minute after the copy was stored, so its stamp lies
        // ahead of the present.
        QTest::newRow("status from the future") << "/kyc/status" << qint64(-60000) << true;
        QTest::newRow("data at 599 s") << "/kyc/applicant-data" << qint64(599000) << true;
        QTest::newRow("data at 601 s") << "/kyc/applicant-data" << qint64(601000) << false;
        QTest::newRow("data from the future") << "/kyc/applicant-data" << qint64(-60000) << true;
    }
    void cachedCopies()
    {
        QFETCH(QString, path);
        QFETCH(qint64, ageMs);
        QFETCH(bool, fromCopy);
        CachedRepositories stack(m_standIn);
        seed(m_standIn, Json{{"status", {{"status", "PENDING"}}}, {"applicant", kApplicant}});
        const bool status = path == u"/kyc/status";
        // This first success is what stores the copy, so it has to come before the clock moves and
        // the failure is set.
        QVERIFY(status ? finish(stack.kyc->getKycStatus()).value.has_value()
                       : finish(stack.kyc->getApplicantData()).value.has_value());
        stack.clock.advance(ageMs);
        failNext(path);
        if (status) {
            const auto again = finish(stack.kyc->getKycStatus());
            // When the copy is too old the result holds no value but the service's error, whose
            // text is checked below.
            QCOMPARE(again.value.has_value(), fromCopy);
            if (fromCopy)
                QVERIFY((*again.value)["status"] == "PENDING");
            else
                QCOMPARE(again.apiError->message(), u"service down");
        } else {
            const auto again = finish(stack.kyc->getApplicantData());
            QCOMPARE(again.value.has_value(), fromCopy);
            // Both sides pass through fromJson and toJson, so the comparison is between the same
            // normalised form.
            if (fromCopy)
                QVERIFY(again.value->toJson() == SumsubApplicantEntity::fromJson(kApplicant).toJson());
            else
                QCOMPARE(again.apiError->message(), u"service down");
        }
    }

    // A success replaces a copy that was still fresh, stamped with its own time; an answer
    // that does not read (an applicant without an id, a status without a text status) keeps
    // the earlier copy, which a later failure still finds.
    void copiesReplacedOnlyByGoodAnswers()
    {
        CachedRepositories stack(m_standIn);
        seed(m_standIn, Json{{"status", {{"status", "PENDING"}}}, {"applicant", kApplicant}});
        QVERIFY(finish(stack.kyc->getKycStatus()).value);
        QVERIFY(finish(stack.kyc->getApplicantData()).value);
        // The first status copy is now 200 s old and still fresh, so the next answer has to
        // replace it on the strength of its success, not of the old one's age.
        stack.clock.advance(200000);
        seed(m_standIn, Json{{"status", {{"status", "REJECTED"}}}});
        QVERIFY(finish(stack.kyc->getKycStatus()).value);
        stack.clock.advance(200000); // 400 s after the first copy, 200 s after the second
        failNext(QStringLiteral("/kyc/status"));
        // Had the new answer kept the first stamp, its age would be 400 s, past the status limit,
        // and this read would fail.
        QVERIFY((*finish(stack.kyc->getKycStatus()).value)["status"] == "REJECTED");

        // Two answers that arrive with success but do not read: one has no "status" key, the other
        // has a number for an id.
        seed(m_standIn, Json{{"status", {{"state", "odd"}}},
                             {"applicant", {{"applicantId", 5}}}});
        const auto odd = finish(stack.kyc->getKycStatus());
        QVERIFY(!odd.value->contains("status")); // handed on for the holder to refuse
        const auto malformed = finish(stack.kyc->getApplicantData());
        // The good copy (400 s old) stands in for the malformed answer.
        QCOMPARE(malformed.value->applicantId, u"appl-1");
        // Had the odd map been stored, it would come back here. REJECTED shows that the second
        // copy, 200 s old, was left in place.
        failNext(QStringLiteral("/kyc/status"));
        QVERIFY((*finish(stack.kyc->getKycStatus()).value)["status"] == "REJECTED");
    }

    // The applicant copy is sealed: no document number or name in the database file.
    void applicantCopyIsSealed()
    {
        QString databasePath;
        {
            CachedRepositories stack(m_standIn);
            seed(m_standIn, Json{{"applicant", kApplicant}});
            QVERIFY(finish(stack.kyc->getApplicantData()).value);
            databasePath = stack.vault.boxes.databasePath();
            QFile file(databasePath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            // SQLite can keep recent writes in the -wal file before they reach the main one, so
            // both are searched when the second exists.
            QFile wal(databasePath + QStringLiteral("-wal"));
            if (wal.open(QIODevice::ReadOnly))
                bytes += wal.readAll();
            // Without this check the two searches below would pass on an empty read.
            QVERIFY(!bytes.isEmpty());
            QVERIFY(!bytes.contains("LV9988776"));
            QVERIFY(!bytes.contains("Anna"));
            // Another key does not open it: as if there were no copy.
            CacheService other(stack.vault.boxes, stack.clock,
                               std::make_shared<const AesGcmBoxCodec>(QByteArray(32, 'x')));
            // Boxes and clock are shared with the first cache and the key alone differs, so
            // freshness cannot be the cause of the missing copy.
            QVERIFY(!other.getSumsubData());
            // The right key still opens the copy, so the failed attempt did not remove it.
            QVERIFY(stack.cache->getSumsubData());
        }
    }

    // Orders of states on scripted answers.
    void sequences_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("pending, begun")
            << "pending"
            << QStringList{"KycLoading", "KycStatusLoaded PENDING begun"};
        // One status request is enough: a verified status leads on to the applicant request by
        // itself. The reason does not survive the loading state, so the final text has the date
        // but no "reason=r".
        QTest::newRow("verified, then the data")
            << "verified"
            << QStringList{"KycLoading", "KycStatusLoaded VERIFIED reason=r at=t",
                           "KycApplicantDataLoading VERIFIED at=t",
                           "KycStatusLoaded VERIFIED at=t data=appl-1"};
        // An ApiException's own message becomes the error text, unlike answers that do not read,
        // which give a fixed error key.
        QTest::newRow("verified, data refused")
            << "verified-data-fails"
            << QStringList{"KycLoading", "KycStatusLoaded VERIFIED reason=r at=t",
                           "KycApplicantDataLoading VERIFIED at=t", "KycError busy"};
        QTest::newRow("no status") << "no-status"
                                   << QStringList{"KycLoading",
                                                  "KycError error.failedToLoadKycStatus"};
        // A reason of the wrong type refuses the whole status; it is not dropped while the rest is
        // kept.
        QTest::newRow("numeric reason") << "numeric-reason"
                                        << QStringList{"KycLoading",
                                                       "KycError error.failedToLoadKycStatus"};
        // Here a wrong type is tolerated: the text "true" counts as not begun and the status still
        // loads.
        QTest::newRow("text true is not begun")
            << "text-true" << QStringList{"KycLoading", "KycStatusLoaded UNVERIFIED"};
        QTest::newRow("service refusal") << "status-refused"
                                         << QStringList{"KycLoading", "KycError busy"};
        // A missing address is no failure for the holder, which hands on an empty one for the
        // screen to deal with.
        QTest::newRow("start without address") << "start-empty"
                                               << QStringList{"KycLoading", "KycSdkReady url="};
        QTest::newRow("start malformed")
            << "start-malformed" << QStringList{"KycLoading", "KycError error.failedToStartKyc"};
        // No KycLoading comes first, since a failed form asks nothing of the repository.
        QTest::newRow("form failed") << "sdk-failed"
                                     << QStringList{"KycError verificationError:closed"};
        // The error state holds no status or date to carry over, so loading starts from a plain
        // VERIFIED with no "at=".
        QTest::newRow("data after an error")
            << "data-after-error"
            << QStringList{"KycError verificationError:x", "KycApplicantDataLoading VERIFIED",
                           "KycStatusLoaded VERIFIED data=appl-1"};
        QTest::newRow("data malformed")
            << "data-malformed"
            << QStringList{"KycApplicantDataLoading VERIFIED",
                           "KycError error.failedToLoadKycData"};
        // The status read comes from the second event the script adds, after KycSdkCompleted has
        // given KycSdkDone.
        QTest::newRow("completed form") << "completed"
                                        << QStringList{"KycSdkDone", "KycLoading",
                                                       "KycStatusLoaded PENDING"};
    }
    void sequences()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, states);
        // Declared before the holder that uses it, so it is destroyed after it.
        FakeKycRepository repo;
        KycBloc bloc(repo);
        QStringList seen;
        // Connected before any event is added, because KycLoading can be emitted while add() is
        // still running.
        connect(&bloc, &KycBloc::stateChanged, this,
                [&] { seen << describe(bloc.state()); });
        // Carries both a reason and a date, so the expected lists can show which of them each
        // later state keeps.
        const auto verified =
            status(R"({"status":"VERIFIED","rejectionReason":"r","verifiedAt":"t"})");
        if (script == u"pending") {
            repo.statuses.push_back(status(R"({"status":"PENDING","inProgress":true})"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"verified") {
            repo.statuses.push_back(verified);
            repo.applicants.push_back(applicant());
            bloc.add(KycStatusRequested{});
        } else if (script == u"verified-data-fails") {
            repo.statuses.push_back(verified);
            repo.applicants.push_back(apiFailure<SumsubApplicantEntity>("busy"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"no-status") {
            repo.statuses.push_back(status(R"({"rejectionReason":"r"})"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"numeric-reason") {
            repo.statuses.push_back(status(R"({"status":"REJECTED","rejectionReason":4})"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"text-true") {
            repo.statuses.push_back(status(R"({"status":"UNVERIFIED","inProgress":"true"})"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"status-refused") {
            repo.statuses.push_back(apiFailure<Json>("busy"));
            bloc.add(KycStatusRequested{});
        } else if (script == u"start-empty") {
            repo.starts.push_back([] { return KycStartResponse::fromJson(Json::object()); });
            bloc.add(KycStartRequested{});
        } else if (script == u"start-malformed") {
            repo.starts.push_back([] { return KycStartResponse::fromJson(Json{{"webSdkUrl", 1}}); });
            bloc.add(KycStartRequested{});
        } else if (script == u"sdk-failed") {
            bloc.add(KycSdkFailed{QStringLiteral("closed")});
        } else if (script == u"data-after-error") {
            repo.applicants.push_back(applicant());
            // Puts the holder in an error state first; the data request then has to work from
            // there.
            bloc.add(KycSdkFailed{QStringLiteral("x")});
            bloc.add(KycApplicantDataRequested{});
        } else if (script == u"data-malformed") {
            repo.applicants.push_back(
                [] { return SumsubApplicantEntity::fromJson(Json{{"applicantId", 1}}); });
            bloc.add(KycApplicantDataRequested{});
        } else if (script == u"completed") {
            repo.statuses.push_back(status(R"({"status":"PENDING"})"));
            bloc.add(KycSdkCompleted{});
            bloc.add(KycStatusRequested{});
        }
        // Polled because answers may arrive through the event loop; the list must match in
        // content, order and length.
        QTRY_COMPARE(seen, states);
    }

    // Two status requests in quick succession: one KycLoading, then one loaded state per
    // distinct answer; a reset drops the answers still on their way.
    void overlappingRequests()
    {
        // The gate is declared first and so outlives the repository and the holder that may be
        // waiting on it.
        KycGate gate;
        FakeKycRepository repo;
        repo.gate = &gate;
        KycBloc bloc(repo);
        QStringList seen;
        connect(&bloc, &KycBloc::stateChanged, this, [&] { seen << describe(bloc.state()); });
        repo.statuses.push_back(status(R"({"status":"PENDING"})"));
        repo.statuses.push_back(status(R"({"status":"REJECTED"})"));
        bloc.add(KycStatusRequested{});
        bloc.add(KycStatusRequested{});
        // Compared at once, without polling: both requests have run as far as the gate, and no
        // answer can arrive until it opens.
        QCOMPARE(seen, QStringList{"KycLoading"});
        // Releases both requests together. Their answers were taken in call order, so PENDING is
        // expected before REJECTED.
        emit gate.opened();
        QTRY_COMPARE(seen, QStringList({"KycLoading", "KycStatusLoaded PENDING",
                                        "KycStatusLoaded REJECTED"}));

        // The holder now rests on REJECTED; just the list is cleared, so the next request begins
        // from a loaded state.
        seen.clear();
        repo.statuses.push_back(status(R"({"status":"VERIFIED"})"));
        bloc.add(KycStatusRequested{});
        // Called while the VERIFIED answer is still held at the gate, so the reset comes between
        // the request and its answer.
        KycBloc::resetAll();
        emit gate.opened();
        // Gives the event loop a turn so that a late answer has its chance to show; the list must
        // still end at KycInitial.
        QTest::qWait(0);
        QCOMPARE(seen, QStringList({"KycLoading", "KycInitial"}));
    }

    // Through the real repository: a cached status map without "status" is refused as well,
    // and a failed applicant request still ends loaded from a fresh copy.
    void holderOverCachedCopies()
    {
        CachedRepositories stack(m_standIn);
        KycBloc bloc(*stack.kyc);
        // Written straight into the cache, since the repository does not store such an answer
        // itself. The clock has not moved, so the copy is fresh and stands in for the failed read.
        stack.cache->saveKycStatus(Json{{"state", "odd"}});
        failNext(QStringLiteral("/kyc/status"));
        bloc.add(KycStatusRequested{});
        QTRY_COMPARE(describe(bloc.state()), u"KycError error.failedToLoadKycStatus");

        seed(m_standIn, Json{{"applicant", kApplicant}});
        QVERIFY(finish(stack.kyc->getApplicantData()).value);
        // 590 s is under the applicant data limit, though a status copy of that age would be
        // refused.
        stack.clock.advance(590000);
        failNext(QStringLiteral("/kyc/applicant-data"));
        bloc.add(KycApplicantDataRequested{});
        // The state before was an error, so the result has the default VERIFIED and no date, and
        // the data comes from the copy.
        QTRY_COMPARE(describe(bloc.state()), u"KycStatusLoaded VERIFIED data=appl-1");
    }
};

// The .moc include that follows covers both Q_OBJECT classes defined above, KycGate and the test
// itself.
ORVEL_TEST(TstKycData)
#include "tst_kyc_data.moc"
