/*
 * Checks how integerFromJson() turns a JSON value into a qint64 under four settings: whether a
 * fraction may be dropped, whether an out-of-range number is clamped, and the two bounds. Table
 * rows start as JSON text, so the parser decides how each number is stored, as it would for
 * outside data. NaN and infinities cannot be written that way and are built directly in a separate
 * check.
 */
#include "core/utils/json_integer.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

// QtTest keeps table values in QVariant, so the optional must be a declared metatype before
// addColumn() and QFETCH can use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

class TstJsonInteger : public QObject
{
    Q_OBJECT
private slots:
    // An outside number that becomes a wrong integer: 1e300 or NaN cast unchecked, 2^64-1
    // wrapped to -1, a fraction kept or dropped against the rule, a bound crossed by rounding.
    void conversion_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("dropFraction");
        QTest::addColumn<bool>("clamp");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<std::optional<qint64>>("expected");
        using O = std::optional<qint64>;
        // Rows that leave out the bounds get the full qint64 range.
        const auto row = [](const char *name, const char *json, bool drop, bool clamp, O expected,
                            qint64 min = kMin, qint64 max = kMax) {
            QTest::newRow(name) << QString::fromLatin1(json) << drop << clamp << min << max
                                << expected;
        };
        row("integer", "42", false, false, 42);
        row("negative", "-7", false, false, -7);
        row("largest signed", "9223372036854775807", false, false, kMax);
        row("smallest signed", "-9223372036854775808", false, false, kMin);
        row("unsigned beyond signed", "18446744073709551615", false, false, std::nullopt);
        row("unsigned beyond signed, clamped", "18446744073709551615", false, true, kMax);
        row("whole float refused", "12.0", false, false, std::nullopt);
        row("whole float, fraction dropped", "12.0", true, false, 12);
        // Flooring would give -13.
        row("fraction dropped toward zero", "-12.9", true, false, -12);
        row("fraction refused", "12.5", false, false, std::nullopt);
        row("huge float refused", "1e300", true, false, std::nullopt);
        row("huge float clamped", "1e300", true, true, kMax);
        row("huge negative float clamped", "-1e300", true, true, kMin);
        // 2^63 is one more than kMax, but kMax converted to double rounds to exactly 2^63. A plain
        // comparison in doubles would let it through to an overflowing cast.
        row("two to the 63 refused", "9223372036854775808.0", true, false, std::nullopt);
        // Clamping and dropping fractions apply to numbers only: with both on, text, null and
        // booleans still give nothing.
        row("text", "\"5\"", true, true, std::nullopt);
        row("null", "null", true, true, std::nullopt);
        row("boolean", "true", true, true, std::nullopt);
        row("int range: inside", "2147483647", false, false, 2147483647, INT_MIN, INT_MAX);
        row("int range: beyond", "2147483648", false, false, std::nullopt, INT_MIN, INT_MAX);
        row("int range: beyond, clamped", "-3e10", true, true, INT_MIN, INT_MIN, INT_MAX);
        // The value is 2^53+1 and the bound 2^53. As doubles they are equal, so integers must be
        // compared as integers.
        row("bound that a double rounds", "9007199254740993", false, false, std::nullopt, 0,
            9007199254740992);
        // Here the value 2^53+2 is an exact double but the bound 2^53+1 is not, so the bound
        // cannot simply be converted.
        row("float just over a bound that a double rounds", "9007199254740994.0", true, false,
            std::nullopt, 0, 9007199254740993);
        row("unsigned below a positive minimum", "3", false, false, std::nullopt, 5, 10);
    }
    void conversion()
    {
        QFETCH(QString, json);
        QFETCH(bool, dropFraction);
        QFETCH(bool, clamp);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(std::optional<qint64>, expected);
        const Json value = Json::parse(toStd(json));
        QCOMPARE(integerFromJson(value, {dropFraction, clamp, min, max}), expected);
    }

    // NaN and infinities only come from our own code (JSON text has neither).
    void notANumberIsNothing()
    {
        // NaN is neither above nor below a bound, so even clamping has no end to choose.
        QCOMPARE(integerFromJson(Json(std::nan("")), {true, true}), std::nullopt);
        // Leaving out the bounds in the settings means the full range, hence kMax.
        QCOMPARE(integerFromJson(Json(INFINITY), {true, true}), std::optional(kMax));
        QCOMPARE(integerFromJson(Json(-INFINITY), {true, false}), std::nullopt);
    }
};

ORVEL_TEST(TstJsonInteger)
#include "tst_json_integer.moc"
