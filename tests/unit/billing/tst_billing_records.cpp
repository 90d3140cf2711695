/*
 * Table-driven Qt tests for the billing code, from JSON decoding to the texts shown to the user.
 * The first class sends JSON through the entities' fromJson() and toJson() and compares the result
 * with expected JSON, or an error text with an expected fragment; it also checks equality, hashing
 * and log text. The second compares the formatters' output for amounts, dates, transaction types
 * and feature names with fixed strings. Each data-driven slot takes its rows from the slot of the
 * same name ending in _data, which Qt Test runs first.
 */
#include "features/billing/domain/billing_entities.h"
#include "features/billing/presentation/billing_formatters.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// The result is dereferenced unchecked, so the text has to be valid JSON.
Json parse(const char *text)
{
    return *parseJson(QByteArray(text));
}

// Decodes `json` as the named record (or list of it) and writes it back; the error text when
// it does not read.
QString decode(const QString &record, const Json &json, Json *written = nullptr)
{
    // Only JsonFormatError becomes a returned text; an exception of another type leaves this
    // function.
    try {
        Json out;
        // A name that matches no branch leaves `out` at its default and reports no error, so a
        // misspelt record in a new row shows up only in the checks of decoding().
        if (record == u"balance")
            out = WalletBalanceEntity::fromJson(json).toJson();
        else if (record == u"transaction")
            out = BillingTransactionEntity::fromJson(json).toJson();
        else if (record == u"packages") {
            // Starting from an array makes an empty list come out as [] instead of a default Json
            // value.
            out = Json::array();
            for (const auto &p : listFromJson<BillingPackageEntity>(json, "packages"))
                out.push_back(p.toJson());
        } else if (record == u"pricebook") {
            out = Json::array();
            for (const auto &p : listFromJson<PricebookItemEntity>(json, "pricebook"))
                out.push_back(p.toJson());
        } else if (record == u"toggle")
            out = FeatureToggleEntity::fromJson(json).toJson();
        // Reached only when the whole record was read; after a format error the caller's Json
        // keeps the value it had.
        if (written)
            *written = out;
        return QString();
    } catch (const JsonFormatError &e) {
        return QString::fromUtf8(e.what());
    }
}

// Sets just the two fields that the type rows vary; the rest keep the entity's defaults.
BillingTransactionEntity tx(const QString &type, const QString &amount = QStringLiteral("1"))
{
    BillingTransactionEntity t;
    t.type = type;
    t.amountPlanck = amount;
    return t;
}

} // namespace

class TstBillingRecords : public QObject
{
    Q_OBJECT
private slots:
    // Each record read strictly: defaults for optional keys, exact big amounts, prices cut
    // toward zero, and one odd value failing the whole answer.
    void decoding_data()
    {
        // Qt Test stores a plain string literal in a row as a QString, so text columns have to be
        // declared as QString, and each row must fill the columns in this order.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("written"); // the record written back; empty: it fails
        QTest::addColumn<QString>("error");   // part of the error text

        // Absent optional keys are still written: the address as null, the transaction list as [].
        QTest::newRow("balance, no recentTx, no address")
            << "balance" << R"({"balancePlanck":"1","balanceMicroOrv":"0.000001"})"
            << R"({"balancePlanck":"1","balanceMicroOrv":"0.000001","custodialAddress":null,"recentTx":[]})"
            << "";
        // Forty digits are far beyond a 64-bit integer (about 19) and a double (about 16), so the
        // amount survives only if it is never converted to a number.
        QTest::newRow("balance, null recentTx, 40-digit planck kept as text")
            << "balance"
            << R"({"balancePlanck":"1234567890123456789012345678901234567890","balanceMicroOrv":"x","recentTx":null,"custodialAddress":"0xab"})"
            << R"({"balancePlanck":"1234567890123456789012345678901234567890","balanceMicroOrv":"x","custodialAddress":"0xab","recentTx":[]})"
            << "";
        QTest::newRow("balance, planck as a number")
            << "balance" << R"({"balancePlanck":1,"balanceMicroOrv":"1"})" << ""
            << "WalletBalanceEntity.balancePlanck: expected text, got number";
        // The error names the nested record, not the balance: the inner failure passes through and
        // no partial balance is returned.
        QTest::newRow("balance, a transaction that is not an object")
            << "balance" << R"({"balancePlanck":"1","balanceMicroOrv":"1","recentTx":[1]})" << ""
            << "BillingTransactionEntity: expected an object";
        QTest::newRow("balance, not an object") << "balance" << "[]" << ""
                                                << "WalletBalanceEntity: expected an object";
        // A missing status reads as COMPLETED, while other missing optional fields are written
        // back as null.
        QTest::newRow("transaction, no status")
            << "transaction"
            << R"({"id":"t","type":"AI_SPEND","amountPlanck":"-5","createdAt":"2024-01-01T00:00:00Z"})"
            << R"({"id":"t","type":"AI_SPEND","amountPlanck":"-5","featureKey":null,"sessionId":null,"createdAt":"2024-01-01T00:00:00Z","status":"COMPLETED","metadata":null})"
            << "";
        // The type "X" and the date "c" are accepted, so decoding checks that these are texts, not
        // what they say.
        QTest::newRow("transaction, PENDING and metadata kept")
            << "transaction"
            << R"({"id":"t","type":"X","amountPlanck":"5","createdAt":"c","status":"PENDING","featureKey":"ai_twin","sessionId":"s","metadata":{"a":[1,{"b":null}]}})"
            << R"({"id":"t","type":"X","amountPlanck":"5","featureKey":"ai_twin","sessionId":"s","createdAt":"c","status":"PENDING","metadata":{"a":[1,{"b":null}]}})"
            << "";
        QTest::newRow("transaction, metadata an array")
            << "transaction"
            << R"({"id":"t","type":"X","amountPlanck":"5","createdAt":"c","metadata":[]})" << ""
            << "BillingTransactionEntity.metadata: expected object or null, got array";
        QTest::newRow("transaction, missing id")
            << "transaction" << R"({"type":"X","amountPlanck":"5","createdAt":"c"})" << ""
            << "BillingTransactionEntity.id: expected text, missing";
        // Price, label and highlights are pasted in as raw JSON, so a row can put a value of the
        // wrong kind in any of them.
        const QString pkg = QStringLiteral(
            R"({"id":"p","amountPlanck":"5","priceEurCents":%1,"label":%2,"highlights":%3})");
        // The square brackets make a list of one package, because the "packages" branch of
        // decode() reads a list.
        const auto packages = [&](const char *cents, const char *label, const char *points) {
            return u'[' + pkg.arg(QLatin1String(cents), QLatin1String(label), QLatin1String(points)) +
                   u']';
        };
        // The fraction is dropped, not rounded: 499.9 gives 499, where rounding would give 500.
        QTest::newRow("package, 499.9 holds 499")
            << "packages" << packages("499.9", R"({"en":"S"})", R"({"en":["a","b"]})")
            << R"([{"id":"p","amountPlanck":"5","priceEurCents":499,"label":{"en":"S"},"highlights":{"en":["a","b"]}}])"
            << "";
        // Tells cutting from flooring: -0.5 becomes 0, where flooring would give -1.
        QTest::newRow("package, -0.5 cut toward zero")
            << "packages" << packages("-0.5", "{}", "{}")
            << R"([{"id":"p","amountPlanck":"5","priceEurCents":0,"label":{},"highlights":{}}])"
            << "";
        // 1e30 exceeds the 64-bit maximum of about 9.2e18; it has to be refused, since converting
        // such a double to an integer is undefined in C++.
        QTest::newRow("package, price beyond 64 bits")
            << "packages" << packages("1e30", "{}", "{}") << ""
            << "priceEurCents: expected an integer number of cents";
        QTest::newRow("package, price as text")
            << "packages" << packages(R"("499")", "{}", "{}") << ""
            << "priceEurCents: expected an integer number of cents, got string";
        QTest::newRow("package, a number as a label fails the list")
            << "packages" << packages("1", R"({"en":5})", "{}") << ""
            << "BillingPackageEntity.label: expected texts as values, got number";
        QTest::newRow("package, highlights holding a text fails the list")
            << "packages" << packages("1", "{}", R"({"en":"a"})") << ""
            << "BillingPackageEntity.highlights: expected arrays of texts as values, got string";
        // The prefix in the error is the list name that decode() hands to listFromJson().
        QTest::newRow("packages, an object instead of a list")
            << "packages" << "{}" << "" << "packages: expected an array";
        // The first item is valid and only the second is wrong, which shows that a bad item is not
        // skipped while the good ones are kept.
        QTest::newRow("price book, a number in a price field fails the list")
            << "pricebook"
            << R"([{"featureKey":"web_search","unit":"request","costUsdPerUnit":"0.01","markupMultiplier":"1.5","minReservePlanck":"1"},
                   {"featureKey":"ai_twin","unit":"minute","costUsdPerUnit":0.02,"markupMultiplier":"1.5","minReservePlanck":"1"}])"
            << "" << "PricebookItemEntity.costUsdPerUnit: expected text, got number";
        QTest::newRow("toggle") << "toggle" << R"({"featureKey":"ai_twin","enabled":false})"
                                << R"({"featureKey":"ai_twin","enabled":false})" << "";
        // The text "false" must not be read as a boolean, neither by its wording nor as a
        // non-empty value.
        QTest::newRow("toggle, enabled as text")
            << "toggle" << R"({"featureKey":"ai_twin","enabled":"false"})" << ""
            << "FeatureToggleEntity.enabled: expected boolean, got string";
    }
    void decoding()
    {
        QFETCH(QString, record);
        QFETCH(QString, json);
        QFETCH(QString, written);
        QFETCH(QString, error);
        Json out;
        const QString failure = decode(record, *parseJson(json), &out);
        // An empty `written` marks a row that must fail. Such a row needs a non-empty `error`,
        // because every string contains the empty one and the check would pass even after a
        // successful read.
        if (written.isEmpty()) {
            QVERIFY2(failure.contains(error), qPrintable(failure));
        } else {
            // Checked before the JSON so that an unexpected decoding error is reported with its
            // own text rather than as a difference in output.
            QCOMPARE(failure, QString());
            // The expected text is parsed and dumped the same way as the result, so spacing in the
            // row does not matter.
            QCOMPARE(dumpJson(out), dumpJson(*parseJson(written)));
        }
    }

    // Equality and hash over every field, free-form metadata whatever its key order; the
    // log text names every field.
    void valueSemantics()
    {
        // `a` and `b` differ only in the order of the metadata keys; neither gives a status, so
        // both hold the default COMPLETED.
        const auto a = BillingTransactionEntity::fromJson(
            parse(R"({"id":"t","type":"X","amountPlanck":"5","createdAt":"c","metadata":{"a":1,"b":2}})"));
        const auto b = BillingTransactionEntity::fromJson(
            parse(R"({"id":"t","type":"X","amountPlanck":"5","createdAt":"c","metadata":{"b":2,"a":1}})"));
        // A copy with one changed field, so the inequality below can come from the status alone.
        auto c = a;
        c.status = QStringLiteral("PENDING");
        QVERIFY(a == b);
        // Equal values must hash equally, or lookups in QHash and QSet would miss them.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
        // Unset optional fields are printed as null and metadata as compact JSON.
        QCOMPARE(a.toString(),
                 QStringLiteral("BillingTransactionEntity(id: t, type: X, amountPlanck: 5, "
                                "featureKey: null, sessionId: null, createdAt: c, status: "
                                "COMPLETED, metadata: {\"a\":1,\"b\":2})"));
        const FeatureToggleEntity on{QStringLiteral("ai_twin"), true};
        QCOMPARE(on.toString(), QStringLiteral("FeatureToggleEntity(featureKey: ai_twin, enabled: true)"));
    }
};

class TstBillingFormatters : public QObject
{
    Q_OBJECT
private slots:
    // Planck to micro-ORV as text arithmetic: a slip of one digit shows an amount a
    // million-fold off, and a number type would lose the digits of a big balance.
    void planck_data()
    {
        QTest::addColumn<QString>("planck");
        QTest::addColumn<QString>("micro");
        // The last six digits form the fraction and its trailing zeros go: 1500000 splits into 1
        // and 500000, giving 1.5.
        QTest::newRow("1.5") << "1500000" << "1.5";
        QTest::newRow("whole") << "1000000" << "1";
        QTest::newRow("one planck above") << "1000001" << "1.000001";
        // Fewer than seven digits are padded with zeros on the left: 123 becomes the fraction
        // 000123 after a whole part of 0.
        QTest::newRow("below one") << "123" << "0.000123";
        QTest::newRow("one planck") << "1" << "0.000001";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("leading zeros") << "0001500000" << "1.5";
        QTest::newRow("negative") << "-2500000" << "-2.5";
        // The sign has to be carried separately, as the whole part is 0 and cannot hold it.
        QTest::newRow("negative below one") << "-1" << "-0.000001";
        QTest::newRow("minus zero") << "-0" << "-0";
        // The last six digits are 567890, so the fraction ends as .56789 once the zero is dropped.
        QTest::newRow("40 digits") << "1234567890123456789012345678901234567890"
                                   << "1234567890123456789012345678901234.56789";
        // From here on the input is not an optional minus followed by ASCII digits, and it comes
        // back unchanged instead of raising an error.
        QTest::newRow("letters") << "abc" << "abc";
        QTest::newRow("letters after minus") << "-abc" << "-abc";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("minus alone") << "-" << "-";
        QTest::newRow("two minus signs") << "--5" << "--5";
        QTest::newRow("plus sign") << "+5" << "+5";
        QTest::newRow("decimal point") << "1.5" << "1.5";
        // QChar::isDigit() is true for these characters, so a check built on it would let them
        // into the arithmetic; only 0 to 9 may count.
        QTest::newRow("Arabic-Indic digits") << "١٢٣" << "١٢٣";
    }
    void planck()
    {
        QFETCH(QString, planck);
        QFETCH(QString, micro);
        QCOMPARE(planckToMicroOrv(planck), micro);
    }

    // Local dates in a zone other than UTC, where a UTC/local mix-up shows.
    void isoDates_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no zone: local") << "2024-03-05T09:07:00" << "05.03.2024 09:07";
        // The expected zone is 5:30 ahead of UTC in March: 09:07 becomes 14:37.
        QTest::newRow("Z") << "2024-03-05T09:07:00Z" << "05.03.2024 14:37";
        // 23:50 at +01:00 is 22:50 UTC; adding 5:30 gives 04:20 and moves the date to the next
        // day.
        QTest::newRow("offset") << "2024-03-05T23:50:00+01:00" << "06.03.2024 04:20";
        // In July the zone is 6:30 ahead, one hour more than in March, so a constant offset would
        // fail here. The fraction of a second is accepted and not shown.
        QTest::newRow("summer time") << "2024-07-01T00:00:00.123456Z" << "01.07.2024 06:30";
        QTest::newRow("not a date") << "yesterday" << "yesterday";
        QTest::newRow("empty") << "" << "";
    }
    void isoDates()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        // Has to exist before formatIsoDate() is called: the expected times hold only in this
        // zone, not in that of the machine running the test.
        test::FixedTimeZone zone;
        QCOMPARE(formatIsoDate(iso), shown);
    }

    // Credit or debit, label and arrow of the service's transaction types.
    void transactionTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("credit");
        QTest::addColumn<QString>("label");
        // The type outranks the sign: a top-up is a credit even at -1, and lower case is
        // recognised too.
        QTest::newRow("topup_card") << "topup_card" << "-1" << true << "Top-up";
        QTest::newRow("AI_SPEND") << "AI_SPEND" << "5" << false << "Charge";
        // Holds both REFUND and SPEND; the refund has to win, for the direction as well as the
        // label.
        QTest::newRow("REFUND_SPEND") << "REFUND_SPEND" << "5" << true << "Refund";
        // A credit by its type in spite of the negative amount, yet with no label of its own, so
        // the raw type is shown.
        QTest::newRow("CREDIT_BONUS") << "CREDIT_BONUS" << "-5" << true << "CREDIT_BONUS";
        QTest::newRow("debit") << "manual_debit" << "5" << false << "Charge";
        QTest::newRow("CHARGE") << "CHARGE" << "5" << false << "Charge";
        // This type says nothing about direction, so the sign decides: -5 is a debit and, in the
        // next row, 5 a credit.
        QTest::newRow("ADJUSTMENT negative") << "ADJUSTMENT" << "-5" << false << "ADJUSTMENT";
        QTest::newRow("ADJUSTMENT positive") << "ADJUSTMENT" << "5" << true << "ADJUSTMENT";
        // TOPUP at the end of the name does not make it a top-up: the sign decides and the raw
        // type is the label.
        QTest::newRow("AUTO_TOPUP by sign") << "AUTO_TOPUP" << "-5" << false << "AUTO_TOPUP";
    }
    void transactionTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, amount);
        QFETCH(bool, credit);
        QFETCH(QString, label);
        Localization l10n;
        // The expected labels are English, so the locale is set explicitly instead of relying on a
        // default.
        l10n.setLocaleName(QStringLiteral("en"));
        const BillingTransactionEntity t = tx(type, amount);
        QCOMPARE(isCreditTx(t), credit);
        QCOMPARE(typeLabel(l10n.current(), t), label);
        // The arrow has no column of its own because it must always follow the credit flag.
        QCOMPARE(txIcon(t), credit ? u"south_west" : u"north_east");
    }

    // Feature names: the six known keys in their order, others unchanged, none for none.
    void featureLabels()
    {
        Localization l10n;
        l10n.setLocaleName(QStringLiteral("en"));
        const AppLocalizations &t = l10n.current();
        QStringList shortNames, longNames;
        for (const QString &key : billingFeatureKeys()) {
            // A key without a label would add an empty string and so fail the list comparison
            // below.
            shortNames << featureLabel(t, key).value_or(QString());
            longNames << featureLabelLong(t, key);
        }
        // Compares whole lists, so a key added, removed or moved in billingFeatureKeys() fails
        // here; the positions used below depend on the same order.
        QCOMPARE(shortNames, (QStringList{"Voice assistant", "Assistant web search", "Voice twin",
                                          "Outbound bot", "Call transcription",
                                          "AI call summaries"}));
        QCOMPARE(longNames.at(2), u"Voice twin (AI Twin)");
        QCOMPARE(longNames.at(3), u"Outbound calling bot");
        // Where no longer wording exists, the long name equals the short one.
        QCOMPARE(longNames.at(0), shortNames.at(0));
        // Upper case is not folded: the key comes back as given, not as a label.
        QCOMPARE(featureLabel(t, QStringLiteral("AI_TWIN")), std::optional<QString>(QStringLiteral("AI_TWIN")));
        // No key gives no label, which callers can tell apart from an empty text.
        QCOMPARE(featureLabel(t, std::nullopt), std::nullopt);
        QCOMPARE(featureLabelLong(t, QStringLiteral("new_thing")), u"new_thing");
    }
};

// Q_OBJECT classes defined in a .cpp need their generated .moc included in it, after the class
// definitions it refers to.
ORVEL_TEST(TstBillingRecords)
ORVEL_TEST(TstBillingFormatters)
#include "tst_billing_records.moc"
