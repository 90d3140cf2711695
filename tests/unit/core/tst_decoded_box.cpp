#include "core/storage/decoded_box.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using orvel::test::TempDataDir;

namespace {

struct Item
{
    QString id;
    QString text;
    static Item fromJson(const Json &json)
    {
        if (!json.is_object() || !json.contains("id"))
            throw JsonFormatError("id");
        return {toQString(json["id"].get<std::string>()),
                toQString(json.value("text", std::string()))};
    }
    Json toJson() const { return Json{{"id", toStd(id)}, {"text", toStd(text)}}; }
    bool operator==(const Item &) const = default;
};

// What the box holds, decoded from scratch: the reference every cached read must match.
QStringList fresh(const Box &box)
{
    QStringList out;
    for (const auto &[key, value] : box.entries())
        if (const auto item = fromJsonTextValue<Item>(value))
            out << key + u'=' + item->text;
    return out;
}

QStringList cached(DecodedBox<Item> &decoded)
{
    QStringList out;
    decoded.forEach([&out](const Item &item) { out << item.id + u'=' + item.text; });
    return out;
}

void put(Box &box, const QString &id, const QString &text)
{
    box.put(id, toJsonTextValue(Item{id, text}));
}

} // namespace

// The decoded copy of a box follows every way the box can change.
class TstDecodedBox : public QObject
{
    Q_OBJECT

private slots:
    // Committed writes, removals and unreadable values; a transaction's writes are seen inside
    // it and a rolled-back one never; a box deleted or reopened behind the copy's back.
    void followsTheBox()
    {
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &box = store.box(QStringLiteral("items"));
        for (int i = 0; i < 5; ++i)
            put(box, QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
        DecodedBox<Item> decoded(store, box);
        QCOMPARE(cached(decoded), fresh(box));

        put(box, QStringLiteral("k1"), QStringLiteral("changed"));
        box.remove(QStringLiteral("k2"));
        put(box, QStringLiteral("k9"), QStringLiteral("new"));
        box.put(QStringLiteral("k3"), Json(std::string("not json"))); // unreadable: left out
        QCOMPARE(cached(decoded), fresh(box));
        QCOMPARE(decoded.find(QStringLiteral("k1"))->text, u"changed");
        QVERIFY(!decoded.find(QStringLiteral("k2")));
        QVERIFY(!decoded.find(QStringLiteral("k3")));

        store.transaction([&] {
            put(box, QStringLiteral("k4"), QStringLiteral("inside"));
            QCOMPARE(cached(decoded), fresh(box));
            QCOMPARE(decoded.find(QStringLiteral("k4"))->text, u"inside");
        });
        QCOMPARE(cached(decoded), fresh(box));
        try {
            store.transaction([&] {
                put(box, QStringLiteral("k0"), QStringLiteral("rolled back"));
                QCOMPARE(decoded.find(QStringLiteral("k0"))->text, u"rolled back");
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(decoded.find(QStringLiteral("k0"))->text, u"v0");
        QCOMPARE(cached(decoded), fresh(box));

        // Replaced as a whole without a signal per key, with as many entries as before.
        const qsizetype before = box.size();
        store.deleteBox(QStringLiteral("items"));
        Box &again = store.box(QStringLiteral("items"));
        QCOMPARE(&again, &box);
        for (int i = 0; i < before; ++i) {
            const QString key = QStringLiteral("z%1").arg(i);
            again.put(key, toJsonTextValue(Item{key, QStringLiteral("other")}));
        }
        store.closeBox(QStringLiteral("items"));
        store.box(QStringLiteral("items"));
        QCOMPARE(cached(decoded), fresh(box));
        QCOMPARE(cached(decoded).size(), before);
    }

    // A record noted as written is taken only while the box still holds the text it was
    // written as; any other text under its key is decoded. With other entries around, the
    // changed keys are few (looked up one by one); without, they are most of the box (met
    // walking it in order).
    void writtenRecordOnlyForItsText_data()
    {
        QTest::addColumn<int>("others");
        QTest::newRow("few changed") << 20;
        QTest::newRow("most changed") << 0;
    }
    void writtenRecordOnlyForItsText()
    {
        QFETCH(int, others);
        TempDataDir dir;
        BoxStore store(dir.path());
        Box &box = store.box(QStringLiteral("items"));
        for (int i = 0; i < others; ++i)
            put(box, QStringLiteral("other%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("x"));
        DecodedBox<Item> decoded(store, box);
        QCOMPARE(cached(decoded), fresh(box));

        const Item item{QStringLiteral("a"), QStringLiteral("as written")};
        const Json stored = toJsonTextValue(item);
        box.put(item.id, stored);
        decoded.noteWritten(item.id, stored, item);
        QCOMPARE(*decoded.find(item.id), item);

        // Noted, but another text reached the box (a write through another path).
        const Item noted{QStringLiteral("b"), QStringLiteral("noted")};
        decoded.noteWritten(noted.id, toJsonTextValue(noted), noted);
        put(box, noted.id, QStringLiteral("stored"));
        QCOMPARE(decoded.find(noted.id)->text, u"stored");
        QCOMPARE(cached(decoded), fresh(box));
    }
};

ORVEL_TEST(TstDecodedBox)
#include "tst_decoded_box.moc"
