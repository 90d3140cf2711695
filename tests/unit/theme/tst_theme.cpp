#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"
#include "core/theme/bundled_images.h"
#include "core/theme/rainbow.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QDir>
#include <QImage>
#include <QRawFont>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace orvel;
using namespace Qt::Literals::StringLiterals;

namespace {
QRgb rgba(const QColor &c)
{
    return c.rgba();
}
} // namespace

class TstTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { installAppFonts(); }

    // Gradients blended instead of switched, or switched at the wrong t; numbers and colours
    // not halfway at 0.5.
    void lerpSwitchesGradientsAtHalf()
    {
        const AppColorsExtension light = AppColorsExtension::light();
        const AppColorsExtension dark = AppColorsExtension::dark();

        const AppColorsExtension early = light.lerp(dark, 0.49);
        QCOMPARE(early.primaryGradient, light.primaryGradient);
        QCOMPARE(early.backgroundGradient, light.backgroundGradient);

        const AppColorsExtension half = light.lerp(dark, 0.5);
        QCOMPARE(half.primaryGradient, dark.primaryGradient);
        QCOMPARE(half.backgroundGradient, dark.backgroundGradient);
        QCOMPARE(half.glassBlur, 22.0);
        QCOMPARE(half.glassOpacity, 0.07);
        // Black to white: each channel exactly between 0 and 255, rounded.
        QCOMPARE(rgba(half.overlay), qRgba(128, 128, 128, 255));
        // 0xF1F5F9 to 0x0A1628 (background): (241+10)/2, (245+22)/2, (249+40)/2.
        QCOMPARE(rgba(half.background), qRgba(126, 134, 145, 255));

        QCOMPARE(light.lerp(dark, 0.0), light);
        QCOMPARE(light.lerp(dark, 1.0), dark);
        // Overshooting curves must not wrap a channel around.
        QCOMPARE(light.lerp(dark, 1.5).overlay, QColor(Qt::white));
        QCOMPARE(light.lerp(dark, qQNaN()), dark);
    }

    // lerp with a value that is not a colour set must leave the set as it is.
    void lerpWithForeignValueKeepsSet()
    {
        const AppColorsExtension light = AppColorsExtension::light();
        QCOMPARE(light.lerp(QVariant(42), 0.5), light);
        QCOMPARE(light.lerp(QVariant(), 0.5), light);
        QCOMPARE(light.lerp(QVariant::fromValue(AppColorsExtension::dark()), 1.0),
                 AppColorsExtension::dark());
    }

    // "colour at N %" rounding (truncating would make 8 % 20 instead of 20.4 -> 20, 15 % 38).
    void colourAtPercent_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("alpha");
        QTest::newRow("5") << 5.0 << 13;
        QTest::newRow("8") << 8.0 << 20;
        QTest::newRow("15") << 15.0 << 38;
        QTest::newRow("30") << 30.0 << 77;
        QTest::newRow("45") << 45.0 << 115;
        QTest::newRow("85") << 85.0 << 217;
        QTest::newRow("100") << 100.0 << 255;
    }
    void colourAtPercent()
    {
        QFETCH(double, percent);
        QFETCH(int, alpha);
        const QColor c = colorAt(QColor::fromRgba(0xFF1570D6), percent);
        QCOMPARE(c.alpha(), alpha);
        QCOMPARE(c.rgb(), QColor::fromRgba(0xFF1570D6).rgb());
    }

    // The filled button's hairline follows the overlay: white in dark, black in light; its
    // label is white in both.
    void filledButtonOutlineFollowsTheme()
    {
        const AppTheme dark = AppTheme::darkTheme();
        QCOMPARE(rgba(dark.filledButtonOutline), qRgba(255, 255, 255, 20));
        QCOMPARE(dark.onPrimary, QColor(Qt::white));
        const AppTheme light = AppTheme::lightTheme();
        QCOMPARE(rgba(light.filledButtonOutline), qRgba(0, 0, 0, 20));
        QCOMPARE(light.onPrimary, QColor(Qt::white));
        QCOMPARE(light.onSecondary, QColor(Qt::black));
        QCOMPARE(dark.onSecondary, QColor(Qt::white));
    }

    // Desktop sizes not applied, or applied by replacing the whole style (losing weight and
    // colour).
    void desktopTextSizesKeepTheRestOfTheStyle()
    {
        const AppTheme light = AppTheme::lightTheme();
        const auto &body = light.textTheme[TextRole::BodyMedium];
        QVERIFY(body);
        QCOMPARE(body->pixelSize, 15.0);
        QCOMPARE(body->lineHeight, 1.5);
        QCOMPARE(body->color, AppColorsExtension::light().textSecondary);
        QCOMPARE(body->family, QStringLiteral("Inter"));
        const auto &headline = light.textTheme[TextRole::HeadlineLarge];
        QCOMPARE(headline->pixelSize, 40.0);
        QCOMPARE(headline->weight, 700);
        QCOMPARE(light.textTheme[TextRole::LabelLarge]->pixelSize, 14.0);

        AppTextTheme sparse;
        sparse[TextRole::BodySmall] = AppTextStyle{QStringLiteral("Inter"), 12, 500, 0, Qt::red};
        const AppTextTheme scaled = AppDesktopTextScale::desktopTextTheme(sparse);
        QVERIFY(!scaled[TextRole::BodyLarge]);
        QCOMPARE(scaled[TextRole::BodySmall]->pixelSize, 13.0);
        QCOMPARE(scaled[TextRole::BodySmall]->weight, 500);
        QCOMPARE(scaled[TextRole::BodySmall]->color, QColor(Qt::red));
    }

    // Hashing UTF-8 bytes or code points, or a seeded hash, gives other colours.
    void rainbowColours_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<uint>("colour");
        QTest::newRow("empty") << QString() << 0xFFFF8000u;
        QTest::newRow("abc") << QStringLiteral("abc") << 0xFF00BFFFu;
        QTest::newRow("caller") << QStringLiteral("caller") << 0xFFFF0000u;
        QTest::newRow("cyrillic") << QStringLiteral("Мария") << 0xFF00FF00u;
        QTest::newRow("surrogate pair") << QStringLiteral("😀x") << 0xFF00FF00u;
    }
    void rainbowColours()
    {
        QFETCH(QString, key);
        QFETCH(uint, colour);
        QCOMPARE(rainbowColorFor(key).rgba(), colour);
        QCOMPARE(AppColors(Clock::instance()).rainbowColorFor(key).rgba(), colour);
    }

    // A theme change that jumps instead of blending, blends on the first setting (a flash at
    // start), or does not end on the new set.
    void themeChangeBlendsOver200ms()
    {
        test::FakeClock clock;
        AppColors colors(clock);
        QSignalSpy changed(&colors, &AppColors::changed);
        colors.setDark(false); // the first setting applies at once
        QCOMPARE(colors.current(), AppColorsExtension::light());
        QCOMPARE(clock.pendingTimers(), 0);

        colors.setDark(true);
        QCOMPARE(colors.current(), AppColorsExtension::light());
        clock.advance(96);
        QVERIFY(colors.transitionProgress() < 0.5);
        QCOMPARE(colors.current().primaryGradient, AppColorsExtension::light().primaryGradient);
        clock.advance(16);
        QVERIFY(colors.transitionProgress() >= 0.5 && colors.transitionProgress() < 1);
        QCOMPARE(colors.current().primaryGradient, AppColorsExtension::dark().primaryGradient);
        QVERIFY(colors.glassBlur() > 20.0 && colors.glassBlur() < 24.0);
        clock.advance(200);
        QCOMPARE(colors.current(), AppColorsExtension::dark());
        QCOMPARE(colors.transitionProgress(), 1.0);
        QCOMPARE(clock.pendingTimers(), 0);
        QVERIFY(changed.count() > 5);
        QCOMPARE(colors.theme().filledButtonOutline.rgba(), qRgba(255, 255, 255, 20));
    }

    // An icon name mapped to a glyph the bundled font lacks draws as letters, not an icon.
    void iconNamesExistInFont_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"remove", "crop_square", "filter_none", "close", "chat_bubble_outline",
              "call_outlined", "smart_toy_outlined", "calendar_today_outlined",
              "account_balance_wallet_outlined", "sticky_note_2_outlined", "mail_outline",
              "people_outline", "person_outline", "tune_outlined", "settings_outlined",
              "call_rounded", "call_end_rounded", "lock_outlined", "email_outlined",
              "visibility_off_outlined", "inbox_outlined", "info_outlined"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void iconNamesExistInFont()
    {
        QFETCH(QString, name);
        QFont font(QString::fromLatin1(kIconFamily));
        font.setPixelSize(24);
        QVERIFY(QFontDatabase::families().contains(QString::fromLatin1(kIconFamily)));
        QTextLayout layout(materialIconName(name), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().glyphIndexes().size(), 1);
    }

    // Bundled pictures: scaled down to the size asked (never up), the picture's own size
    // reported, and nothing read outside the folder or of another format.
    void bundledImages_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected"); // invalid: no picture
        QTest::newRow("as stored") << u"wide.png"_s << QSize() << QSize(40, 20);
        QTest::newRow("fit into a square") << u"wide.png"_s << QSize(10, 10) << QSize(10, 5);
        QTest::newRow("height only") << u"wide.png"_s << QSize(0, 10) << QSize(20, 10);
        QTest::newRow("width only") << u"wide.png"_s << QSize(8, 0) << QSize(8, 4);
        QTest::newRow("never enlarged") << u"wide.png"_s << QSize(400, 400) << QSize(40, 20);
        QTest::newRow("sub-folder") << u"sub/wide.png"_s << QSize(20, 20) << QSize(20, 10);
        QTest::newRow("upper-case suffix") << u"LOUD.PNG"_s << QSize() << QSize(40, 20);
        QTest::newRow("out of the folder") << u"../outside.png"_s << QSize() << QSize();
        QTest::newRow("inner ..") << u"sub/../../outside.png"_s << QSize() << QSize();
        QTest::newRow("absolute") << u"/outside.png"_s << QSize() << QSize();
        QTest::newRow("not PNG by name") << u"wide.jpg"_s << QSize() << QSize();
        QTest::newRow("JPEG named PNG") << u"jpeg.png"_s << QSize() << QSize();
        QTest::newRow("missing") << u"missing.png"_s << QSize() << QSize();
        QTest::newRow("empty") << QString() << QSize() << QSize();
    }
    void bundledImages()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString root = top.filePath(u"assets"_s);
        QVERIFY(QDir().mkpath(root + u"/sub"_s));
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        for (const QString &name : {u"/wide.png"_s, u"/sub/wide.png"_s, u"/LOUD.PNG"_s})
            QVERIFY(picture.save(root + name, "PNG"));
        QVERIFY(picture.save(top.filePath(u"outside.png"_s), "PNG"));
        QVERIFY(picture.save(root + u"/wide.jpg"_s, "JPEG"));
        QVERIFY(picture.save(root + u"/jpeg.png"_s, "JPEG"));

        BundledImageProvider provider(root);
        QSize size(-5, -5);
        const QImage image = provider.requestImage(id, &size, requested);
        QCOMPARE(image.isNull(), !expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(image.size(), expected);
            QCOMPARE(size, QSize(40, 20));
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
        }
    }

    // A copy of a bundled family installed on the system (another version, or the icon font
    // as WOFF2, which is unpacked on every start) drawn instead of the one the client ships.
    void bundledFontsWinOverSystemCopies_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::newRow("icons") << u"MaterialIcons-Regular.ttf"_s << QString::fromLatin1(kIconFamily)
                               << int(QFont::Normal);
        QTest::newRow("text") << u"Inter-Regular.otf"_s << QString::fromLatin1(kInterFamily)
                              << int(QFont::Normal);
        QTest::newRow("bold text") << u"Inter-Bold.otf"_s << QString::fromLatin1(kInterFamily)
                                   << int(QFont::Bold);
    }
    void bundledFontsWinOverSystemCopies()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QFETCH(int, weight);
        const QResource resource(u":/orvel/fonts/"_s + file);
        QVERIFY(resource.isValid());
        const QRawFont bundled(resource.uncompressedData(), 24);
        QVERIFY(bundled.isValid());
        QFont font(family);
        font.setPixelSize(24);
        font.setWeight(QFont::Weight(weight));
        const QRawFont drawn = QRawFont::fromFont(font);
        QVERIFY(drawn.isValid());
        QCOMPARE(drawn.familyName(), family);
        // The glyph outlines as stored: the same file gives the same bytes.
        for (const char *table : {"glyf", "CFF ", "hmtx"}) {
            QCOMPARE(drawn.fontTable(table).size(), bundled.fontTable(table).size());
            QVERIFY2(drawn.fontTable(table) == bundled.fontTable(table), table);
        }
    }

    // Emoji in the app's text drawn from the system's outline or monochrome fonts (DejaVu,
    // Noto Sans Symbols come first in the plain fallback order), so one line mixed styles.
    void emojiComeFromTheColourFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("weight");
        QTest::newRow("thumbs up") << u"\U0001F44D"_s << int(QFont::Normal);
        QTest::newRow("smile (also in Noto Sans Symbols)") << u"\u263A"_s << int(QFont::Normal);
        QTest::newRow("fire in bold text") << u"\U0001F525"_s << int(QFont::Bold);
    }
    void emojiComeFromTheColourFont()
    {
        QFETCH(QString, text);
        QFETCH(int, weight);
        if (!hasColorEmoji())
            QSKIP("no colour emoji font installed");
        QFont font(QString::fromLatin1(kInterFamily));
        font.setPixelSize(15);
        font.setWeight(QFont::Weight(weight));
        QTextLayout layout(u"ok "_s + text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun &run : layout.glyphRuns())
            families << run.rawFont().familyName();
        QVERIFY2(families.contains(u"Noto Color Emoji"_s), qPrintable(families.join(u", ")));
        // The letters stay Inter.
        QVERIFY2(families.contains(QString::fromLatin1(kInterFamily)), qPrintable(families.join(u", ")));
        for (const QString &family : std::as_const(families))
            QVERIFY2(family == u"Noto Color Emoji" || family == QString::fromLatin1(kInterFamily),
                     qPrintable(families.join(u", ")));
    }
};

ORVEL_TEST(TstTheme)
#include "tst_theme.moc"
