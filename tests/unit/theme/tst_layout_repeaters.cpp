#include "support/test_registry.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Token
{
    QString text;
    int line = 0;
};

// The QML's names, numbers and punctuation; comments and strings are left out, so a brace or a
// type's name inside them counts for nothing.
QList<Token> tokens(const QString &qml)
{
    QList<Token> out;
    int line = 1;
    const qsizetype n = qml.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = qml[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (qml.mid(i, 2) == u"//") {
            while (i < n && qml[i] != u'\n')
                ++i;
        } else if (qml.mid(i, 2) == u"/*") {
            const qsizetype end = qml.indexOf(u"*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(qml.mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < n && qml[i] != c; ++i) {
                if (qml[i] == u'\\')
                    ++i;
                else if (qml[i] == u'\n')
                    ++line;
            }
            ++i;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            const qsizetype start = i;
            while (i < n && (qml[i].isLetterOrNumber() || qml[i] == u'_' || qml[i] == u'$'))
                ++i;
            out << Token{qml.mid(start, i - start), line};
        } else {
            out << Token{QString(c), line};
            ++i;
        }
    }
    return out;
}

bool isTypeName(const QString &token)
{
    return !token.isEmpty() && token.front().isUpper();
}

// The lines where a Repeater (or a type whose file is a plain Repeater) is a row of a Qt Quick
// layout: declared directly inside a ColumnLayout, RowLayout, GridLayout or StackLayout.
QList<int> repeatersInLayouts(const QString &qml, const QSet<QString> &repeaterTypes)
{
    struct Scope
    {
        bool object = false;
        QString type;
    };
    QList<Scope> scopes;
    QList<int> found;
    const QList<Token> t = tokens(qml);
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i].text == u"}") {
            if (!scopes.isEmpty())
                scopes.removeLast();
            continue;
        }
        if (t[i].text != u"{")
            continue;
        const bool inScript = !scopes.isEmpty() && !scopes.last().object;
        // "Type {", "Module.Type {", "Behavior on x {"; not "enum Name {" nor a script's block.
        qsizetype at = i - 1;
        if (at >= 2 && t[at - 1].text == u"on" && isTypeName(t[at - 2].text))
            at -= 2;
        const bool object = !inScript && at >= 0 && isTypeName(t[at].text) &&
                            (at == 0 || t[at - 1].text != u"enum");
        if (!object) {
            scopes << Scope{};
            continue;
        }
        const QString type = t[at].text;
        qsizetype first = at;
        while (first >= 2 && t[first - 1].text == u"." && isTypeName(t[first - 2].text))
            first -= 2;
        // A row of the layout is declared bare; `property: Type {` is a value, not a row.
        const bool row = first == 0 || t[first - 1].text != u":";
        if (row && repeaterTypes.contains(type) && !scopes.isEmpty() &&
            scopes.last().type.endsWith(u"Layout"))
            found << t[i].line;
        scopes << Scope{true, type};
    }
    return found;
}

// The type a file's root object is.
QString rootType(const QString &qml)
{
    const QList<Token> t = tokens(qml);
    for (qsizetype i = 1; i < t.size(); ++i)
        if (t[i].text == u"{" && isTypeName(t[i - 1].text))
            return t[i - 1].text;
    return {};
}

QString read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt 6.4's layouts keep a removed row in their arrangement until their next polish: a size change
// before it arranges a destroyed row and crashes. A Repeater whose rows sit directly in a layout
// must be LayoutRepeater, which brings the layout up to date first.
class TstLayoutRepeaters : public QObject
{
    Q_OBJECT

private slots:
    // The reading of QML itself: a Repeater in a layout missed (the crash comes back unseen), or
    // one elsewhere taken for a row of a layout.
    void findsRepeatersThatAreRowsOfALayout_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("in a column") << u"ColumnLayout {\n  Repeater { model: 3 }\n}"_s
                                     << QList<int>{2};
        QTest::newRow("in a qualified row") << u"L.RowLayout { QQ.Repeater {} }"_s
                                            << QList<int>{1};
        QTest::newRow("deeper in the layout's row")
            << u"GridLayout {\n Item {\n  Repeater {}\n }\n}"_s << QList<int>{};
        QTest::newRow("after a closed sibling")
            << u"RowLayout {\n Item { Text {} }\n Behavior on x { NumberAnimation {} }\n"
               "Repeater {}\n}"_s
            << QList<int>{4};
        QTest::newRow("the layout's repeater") << u"ColumnLayout { LayoutRepeater {} }"_s
                                               << QList<int>{};
        QTest::newRow("a value, not a row")
            << u"ColumnLayout { property Item r: Repeater {} }"_s << QList<int>{};
        QTest::newRow("in a comment or a text")
            << u"ColumnLayout {\n // Repeater {}\n /* Repeater {\n } */\n"
               "property string s: \"Repeater {\"\n}"_s
            << QList<int>{};
        QTest::newRow("in a function") << u"RowLayout {\n function f() { if (a) { } }\n"
                                          "Repeater {}\n}"_s
                                       << QList<int>{3};
        QTest::newRow("a file that is a Repeater") << u"ColumnLayout { Rows {} }"_s
                                                   << QList<int>{1};
        QTest::newRow("an enum") << u"RowLayout {\n enum Kind { A, B }\n Repeater {}\n}"_s
                                 << QList<int>{3};
    }
    void findsRepeatersThatAreRowsOfALayout()
    {
        QFETCH(QString, qml);
        QFETCH(QList<int>, lines);
        QCOMPARE(repeatersInLayouts(qml, {u"Repeater"_s, u"Rows"_s}), lines);
    }

    // A plain Repeater put directly into a layout anywhere in the client's views.
    void noPlainRepeaterIsARowOfALayout()
    {
        const QString src = QStringLiteral(ORVEL_SOURCE_DIR "/src");
        QStringList files;
        QDirIterator it(src, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        QVERIFY2(files.size() > 50, qPrintable(u"no views found under "_s + src));
        // Files whose root is a plain Repeater are repeaters where they are used.
        QSet<QString> repeaterTypes{u"Repeater"_s};
        for (const QString &path : std::as_const(files)) {
            const QString base = QFileInfo(path).completeBaseName();
            if (base != u"LayoutRepeater" && rootType(read(path)) == u"Repeater")
                repeaterTypes << base;
        }
        QStringList offenders;
        for (const QString &path : std::as_const(files))
            for (int line : repeatersInLayouts(read(path), repeaterTypes))
                offenders << QDir(src).relativeFilePath(path) + u':' + QString::number(line);
        QVERIFY2(offenders.isEmpty(),
                 qPrintable(u"a Repeater directly in a layout must be LayoutRepeater: "_s +
                            offenders.join(u", ")));
    }
};

ORVEL_TEST(TstLayoutRepeaters)
#include "tst_layout_repeaters.moc"
