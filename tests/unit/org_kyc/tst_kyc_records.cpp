/*
 * Table-driven checks of the KYC records and of the text helpers behind the KYC screen. A slot
 * with the suffix _data fills a table, and the slot of the same name runs once per row, fetching
 * the columns under the names and types they were added with. JSON goes through parsed() into a
 * record's fromJson, where JsonFormatError is the one accepted form of refusal; another exception
 * would escape the slot. Checks of displayed wording first call english(), because the locale is
 * state shared through the Localization instance.
 */
#include "features/kyc/domain/kyc_entities.h"
#include "features/kyc/presentation/kyc_screen_texts.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

#include "support/json_metatype.h"

namespace {

// Used while a table is being built, outside the try block of the test slot, so that block judges
// the record's own reading and not the JSON text.
Json parsed(const char *text)
{
    return Json::parse(text);
}

// Sets the locale on each call instead of once, so the expected English strings do not depend on
// the locale an earlier test left in the shared instance.
const AppLocalizations &english()
{
    Localization::instance().setLocaleName(QStringLiteral("en"));
    return Localization::instance().current();
}

} // namespace

// The verification records' strict reading and written forms, and the screen's texts worked
// out without a window.
class TstKycRecords : public QObject
{
    Q_OBJECT
private slots:
    // The start answer: the older id key only stands in for a missing or null id; a null or
    // missing form address is the empty text; any non-text value fails.
    void startResponse_data()
    {
        QTest::addColumn<Json>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("applicantId"); // "<none>" for absent
        QTest::addColumn<QString>("url");
        // With both keys present the newer one wins: "a" is taken and "s" is ignored.
        QTest::newRow("both ids") << parsed(R"({"applicantId":"a","sumsubApplicantId":"s","webSdkUrl":"u"})")
                                  << true << "a" << "u";
        // Null counts as missing, so the id falls back to "s"; the address has no key at all and
        // becomes the empty text.
        QTest::newRow("null id") << parsed(R"({"applicantId":null,"sumsubApplicantId":"s"})")
                                 << true << "s" << "";
        QTest::newRow("missing id") << parsed(R"({"sumsubApplicantId":"s","webSdkUrl":null})")
                                    << true << "s" << "";
        QTest::newRow("no ids") << parsed(R"({})") << true << "<none>" << "";
        // In rows expected to fail the last two columns are placeholders: the exception leaves the
        // try block before they are compared.
        QTest::newRow("numeric url") << parsed(R"({"webSdkUrl":5})") << false << "" << "";
        // The expiry has no column, so for this field the table covers the refusal of a wrong type
        // and not the value read.
        QTest::newRow("bool expiry") << parsed(R"({"expiresAt":true})") << false << "" << "";
        // The older key is checked for its type even when it is not needed: "a" would be enough,
        // yet the number 1 refuses the whole answer.
        QTest::newRow("wrong legacy id") << parsed(R"({"applicantId":"a","sumsubApplicantId":1})")
                                         << false << "" << "";
        QTest::newRow("not an object") << parsed(R"([])") << false << "" << "";
    }
    void startResponse()
    {
        QFETCH(Json, json);
        QFETCH(bool, ok);
        QFETCH(QString, applicantId);
        QFETCH(QString, url);
        try {
            // The check works both ways. A record that is read must belong to a row with ok true,
            // and one that throws must belong to a row with ok false, so wrongly accepted input
            // fails too.
            const KycStartResponse r = KycStartResponse::fromJson(json);
            QVERIFY(ok);
            QCOMPARE(r.applicantId.value_or(QStringLiteral("<none>")), applicantId);
            QCOMPARE(r.webSdkUrl, url);
        } catch (const JsonFormatError &) {
            QVERIFY(!ok);
        }
    }

    // The applicant: lists missing, null or empty are empty; "info" null is no person while
    // {} is a person with every field empty; a wrong type anywhere fails.
    void applicant_data()
    {
        QTest::addColumn<Json>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasInfo");
        QTest::addColumn<int>("documents");
        // The id alone makes a valid applicant. The last two columns say whether a person is
        // present and how many identity documents were read.
        QTest::newRow("id only") << parsed(R"({"applicantId":"a"})") << true << false << 0;
        QTest::newRow("null lists")
            << parsed(R"({"applicantId":"a","idDocs":null,"addresses":null,"info":null})")
            << true << false << 0;
        QTest::newRow("empty lists, empty info")
            << parsed(R"({"applicantId":"a","idDocs":[],"addresses":[],"info":{}})") << true
            << true << 0;
        // An empty object is still a document, so the list counts two entries, the second with no
        // field set.
        QTest::newRow("two documents")
            << parsed(R"({"applicantId":"a","idDocs":[{"number":"1"},{}]})") << true << false << 2;
        // Null is accepted for the nested label list as well, not just for the lists at the top
        // level.
        QTest::newRow("null review labels")
            << parsed(R"({"applicantId":"a","reviewResult":{"rejectLabels":null}})") << true
            << false << 0;
        QTest::newRow("missing id") << parsed(R"({"idDocs":[]})") << false << false << 0;
        QTest::newRow("null id") << parsed(R"({"applicantId":null})") << false << false << 0;
        QTest::newRow("numeric id") << parsed(R"({"applicantId":7})") << false << false << 0;
        // One bad element refuses the whole applicant; it is not skipped to keep the rest of the
        // list.
        QTest::newRow("document not an object")
            << parsed(R"({"applicantId":"a","idDocs":["x"]})") << false << false << 0;
        QTest::newRow("numeric label")
            << parsed(R"({"applicantId":"a","reviewResult":{"rejectLabels":[1]}})") << false
            << false << 0;
        QTest::newRow("numeric document number")
            << parsed(R"({"applicantId":"a","idDocs":[{"number":12}]})") << false << false << 0;
        QTest::newRow("info a list") << parsed(R"({"applicantId":"a","info":[]})") << false
                                     << false << 0;
        QTest::newRow("addresses an object")
            << parsed(R"({"applicantId":"a","addresses":{}})") << false << false << 0;
    }
    void applicant()
    {
        QFETCH(Json, json);
        QFETCH(bool, ok);
        QFETCH(bool, hasInfo);
        QFETCH(int, documents);
        try {
            const SumsubApplicantEntity e = SumsubApplicantEntity::fromJson(json);
            QVERIFY(ok);
            QCOMPARE(e.info.has_value(), hasInfo);
            // The rows with a person all use {}, so the result must equal a default-built one. A
            // new row with filled person fields would need a column for the expected person.
            if (hasInfo)
                QCOMPARE(*e.info, SumsubPersonInfo{});
            QCOMPARE(e.idDocs.size(), documents);
            // What is written reads back equal, with an equal hash.
            const SumsubApplicantEntity again = SumsubApplicantEntity::fromJson(e.toJson());
            QCOMPARE(again, e);
            // Equal records must hash equally, or a hash container would miss an entry that is in
            // it.
            QCOMPARE(qHash(again), qHash(e));
        } catch (const JsonFormatError &) {
            QVERIFY(!ok);
        }
    }

    // toJson writes every key in field order, nulls included; the text form names the record
    // and every field; document order matters for equality.
    void writtenForms()
    {
        // The two documents differ in their number alone, so the swap further down changes the
        // order and nothing else.
        SumsubApplicantEntity e = SumsubApplicantEntity::fromJson(parsed(
            R"({"applicantId":"a","info":{"gender":"F"},"idDocs":[{"number":"1"},{"number":"2"}]})"));
        const Json json = e.toJson();
        QStringList keys;
        // Collected in iteration order, so the comparison below covers the order as well as the
        // names. The expected list is not alphabetical, so a JSON type that sorts its keys would
        // fail it.
        for (const auto &[key, value] : json.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys, QStringList({"applicantId", "createdAt", "reviewStatus", "reviewResult",
                                    "info", "addresses", "idDocs"}));
        QVERIFY(json["createdAt"].is_null() && json["reviewResult"].is_null());
        // Only the gender was given, yet eight keys are written: the other seven hold null. The
        // first document behaves the same way with only its number given.
        QCOMPARE(json["info"].size(), size_t(8));
        QVERIFY(json["info"]["firstName"].is_null());
        QCOMPARE(json["idDocs"][0].size(), size_t(8));
        const QString text = e.toString();
        // The text is pinned at its start, at the person and at its end. The end spells out both
        // documents in full, which also fixes the field order and the separators.
        QVERIFY(text.startsWith(u"SumsubApplicantEntity(applicantId: a, createdAt: null"));
        QVERIFY(text.contains(u"info: SumsubPersonInfo(firstName: null"));
        QVERIFY(text.endsWith(u", idDocs: [SumsubIdDoc(idDocType: null, number: 1, "
                              u"firstName: null, lastName: null, issuedDate: null, validUntil: "
                              u"null, issuedBy: null, country: null), SumsubIdDoc(idDocType: "
                              u"null, number: 2, firstName: null, lastName: null, issuedDate: "
                              u"null, validUntil: null, issuedBy: null, country: null)])"));
        SumsubApplicantEntity swapped = e;
        std::swap(swapped.idDocs[0], swapped.idDocs[1]);
        QVERIFY(swapped != e);
    }

    // The five appearances, the steps done and the action button per status.
    void appearance_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        // One character per step in the order kycStepsDone gives them: 'x' for done, '-' for open.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("action"); // empty: no button
        QTest::addColumn<QString>("icon");
        QTest::newRow("unverified") << "UNVERIFIED" << false << "Unverified" << "#64748b" << "---"
                                    << "Start Verification" << "verified_user";
        // For this status the begun flag changes the label, the colour and the button, but not the
        // steps: both unverified rows expect "---".
        QTest::newRow("unverified, begun") << "UNVERIFIED" << true << "In progress" << "#f59e0b"
                                           << "---" << "Continue Verification" << "play_arrow";
        QTest::newRow("pending") << "PENDING" << false << "Pending" << "#f59e0b" << "xx-"
                                 << "Continue Verification" << "play_arrow";
        // A known status outranks the begun flag: with the flag true this still reads "Rejected"
        // and offers a retry.
        QTest::newRow("rejected, begun") << "REJECTED" << true << "Rejected" << "#ef4444" << "x--"
                                         << "Retry Verification" << "refresh";
        QTest::newRow("verified") << "VERIFIED" << false << "Verified" << "#22c55e" << "xxx"
                                  << "" << "";
        // A status the screen does not know still marks the first step done and gets no button.
        // Its label follows the begun flag: "In progress" when true, "Unverified" when false.
        QTest::newRow("unknown, begun") << "ON_HOLD" << true << "In progress" << "#f59e0b"
                                        << "x--" << "" << "";
        QTest::newRow("unknown") << "ON_HOLD" << false << "Unverified" << "#64748b" << "x--"
                                 << "" << "";
    }
    void appearance()
    {
        QFETCH(QString, status);
        QFETCH(bool, inProgress);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        QFETCH(QString, steps);
        QFETCH(QString, action);
        QFETCH(QString, icon);
        const AppLocalizations &texts = english();
        const KycAppearance look = kycAppearance(texts, status, inProgress);
        QCOMPARE(look.label, label);
        QCOMPARE(look.colour.name(), colour);
        QString done;
        // The steps depend on the status alone, while the appearance and the button also take the
        // begun flag.
        for (const bool step : kycStepsDone(status))
            done += step ? u'x' : u'-';
        QCOMPARE(done, steps);
        const KycAction button = kycAction(texts, status, inProgress);
        // An empty action column means no button. Label and icon are compared without a condition,
        // so a hidden button must leave both empty.
        QCOMPARE(button.shown, !action.isEmpty());
        QCOMPARE(button.label, action);
        QCOMPARE(button.icon, icon);
    }

    // Dates: the UTC date of a zoned time, the written date otherwise, unreadable unchanged.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC") << "2024-03-05T10:00:00Z" << "05.03.2024";
        // 23:30 at two hours behind UTC is 01:30 UTC on the next day, hence the 6th and not the
        // 5th.
        QTest::newRow("offset crosses midnight") << "2024-03-05T23:30:00-02:00" << "06.03.2024";
        QTest::newRow("milliseconds") << "2024-03-05T10:00:00.123Z" << "05.03.2024";
        // Without a zone nothing is converted, so even this late hour keeps its written day,
        // whatever zone the machine is in.
        QTest::newRow("no zone") << "2024-03-05T23:30:00" << "05.03.2024";
        QTest::newRow("date only") << "1990-07-14" << "14.07.1990";
        QTest::newRow("unreadable") << "yesterday" << "yesterday";
        // February has no 30th day. The text comes back as written and is not rolled over to 1
        // March.
        QTest::newRow("impossible date") << "2024-02-30" << "2024-02-30";
        QTest::newRow("empty") << "" << "";
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(kycDateText(text), shown);
    }

    // Address text, document type names, the document's name row and gender.
    void dataCardRows()
    {
        const AppLocalizations &texts = english();
        SumsubAddress a;
        a.street = QStringLiteral("Main St");
        a.buildingNumber = QStringLiteral("5");
        a.flatNumber = QStringLiteral("12");
        a.town = QStringLiteral("Riga");
        a.country = QStringLiteral("LVA");
        QCOMPARE(sumsubAddressText(texts, a), u"Main St, 5, apt. 12, Riga, LVA");
        a.street.reset();
        // Building and flat are still set to 5 and 12, but without a street they are left out,
        // because the numbers mean nothing on their own.
        QCOMPARE(sumsubAddressText(texts, a), u"Riga, LVA");
        // With no field set the result is empty, with no stray separators.
        QCOMPARE(sumsubAddressText(texts, SumsubAddress{}), QString());

        // Two codes share one displayed name, while a code without a name of its own, such as
        // VISA, is shown as it came.
        QCOMPARE(sumsubDocumentTypeName(texts, QStringLiteral("DRIVERS")), u"Driver's License");
        QCOMPARE(sumsubDocumentTypeName(texts, QStringLiteral("DRIVING_LICENSE")),
                 u"Driver's License");
        QCOMPARE(sumsubDocumentTypeName(texts, QStringLiteral("VISA")), u"VISA");

        SumsubIdDoc doc;
        doc.firstName = QStringLiteral("Anna");
        // An unset field gives no row, so one first name yields exactly one row. Comparing whole
        // lists also checks the order of the rows.
        QCOMPARE(sumsubDocumentRows(texts, doc),
                 QList<SumsubRow>({{QStringLiteral("First Name"), QStringLiteral("Anna")}}));
        doc.lastName = QStringLiteral("Ivanova");
        doc.issuedDate = QStringLiteral("2019-05-02");
        doc.number = QString(); // present but empty: a row with an empty value
        // The last name goes first in the joined row, giving "Ivanova Anna", and the issue date is
        // shown in the screen's form: 2019-05-02 becomes 02.05.2019.
        QCOMPARE(sumsubDocumentRows(texts, doc),
                 QList<SumsubRow>({{QStringLiteral("Number"), QString()},
                                   {QStringLiteral("First Name"), QStringLiteral("Ivanova Anna")},
                                   {QStringLiteral("Issued"), QStringLiteral("02.05.2019")}}));

        SumsubPersonInfo person;
        person.gender = QStringLiteral("F");
        person.lastName = QStringLiteral("Ivanova");
        // The person's last name has a row of its own here, unlike in a document, and the gender
        // code is put into words.
        QCOMPARE(sumsubPersonRows(texts, person),
                 QList<SumsubRow>({{QStringLiteral("Last Name"), QStringLiteral("Ivanova")},
                                   {QStringLiteral("Gender"), QStringLiteral("Female")}}));
        person.gender = QStringLiteral("M");
        QCOMPARE(sumsubPersonRows(texts, person).last().value, u"Male");
        person.gender = QStringLiteral("X");
        QCOMPARE(sumsubPersonRows(texts, person).last().value, u"Female");
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that its meta-object code would be missing at link time.
ORVEL_TEST(TstKycRecords)
#include "tst_kyc_records.moc"
