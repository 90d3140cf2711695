#include "core/theme/app_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QResource>

#include <fontconfig/fontconfig.h>

namespace orvel {

namespace {

// Emoji are drawn from the colour emoji font, at the size of the text around them. Inter has
// none, and the system's fallback order puts fonts with outline or monochrome emoji (Noto Sans
// Symbols, DejaVu Sans) first, so one message mixed three styles. This rule puts the colour
// font right after Inter in every fallback list (a system without it keeps its order).
void preferColorEmoji()
{
    static const char kRule[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Inter</string></test>
    <edit name="family" mode="append" binding="strong"><string>Noto Color Emoji</string></edit>
  </match>
</fontconfig>
)";
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(kRule),
                                   FcFalse);
}

} // namespace

void installAppFonts()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    preferColorEmoji();
    // Qt reads the system's fonts on first use and, of two faces with one family and style,
    // keeps the one registered last: read first, the system's copies of these families (the
    // icon font as WOFF2, unpacked on every start) would replace the bundled ones.
    QFontDatabase::families();
    const QDir dir(QStringLiteral(":/orvel/fonts"));
    for (const QString &file : dir.entryList(QDir::Files)) {
        // A font stored as is in the program is handed over where it lies: by path Qt would
        // read a heap copy of it, and FreeType a second one for each face it opens (about
        // 4 MiB for these six, for the whole run).
        const QResource resource(dir.filePath(file));
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
            QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
        } else {
            QFontDatabase::addApplicationFont(dir.filePath(file));
        }
    }
    QFont font = QGuiApplication::font();
    font.setFamilies({QString::fromLatin1(kInterFamily)});
    QGuiApplication::setFont(font);
}

bool hasColorEmoji()
{
    static const QStringList kFamilies = {
        QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
        QStringLiteral("Segoe UI Emoji"),   QStringLiteral("Twemoji"),
        QStringLiteral("JoyPixels"),        QStringLiteral("EmojiOne Color"),
    };
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : kFamilies) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString materialIconName(const QString &name)
{
    // Names the font does not carry, to the glyph that looks closest. Checked against the
    // font by the tests.
    static const QHash<QString, QString> kNearest = {
        {QStringLiteral("call_outlined"), QStringLiteral("call")},
        {QStringLiteral("call_rounded"), QStringLiteral("call")},
        {QStringLiteral("call_end_rounded"), QStringLiteral("call_end")},
        {QStringLiteral("smart_toy_outlined"), QStringLiteral("smart_toy")},
        {QStringLiteral("calendar_today_outlined"), QStringLiteral("calendar_today")},
        {QStringLiteral("account_balance_wallet_outlined"),
         QStringLiteral("account_balance_wallet")},
        {QStringLiteral("sticky_note_2_outlined"), QStringLiteral("sticky_note_2")},
        {QStringLiteral("tune_outlined"), QStringLiteral("tune")},
        {QStringLiteral("settings_outlined"), QStringLiteral("settings")},
        {QStringLiteral("person_outlined"), QStringLiteral("person_outline")},
        {QStringLiteral("people_outlined"), QStringLiteral("people_outline")},
        {QStringLiteral("mail_outlined"), QStringLiteral("mail_outline")},
        {QStringLiteral("lock_outlined"), QStringLiteral("lock_outline")},
        {QStringLiteral("lock_outline_rounded"), QStringLiteral("lock_outline")},
        {QStringLiteral("email_outlined"), QStringLiteral("mail_outline")},
        {QStringLiteral("visibility_outlined"), QStringLiteral("visibility")},
        {QStringLiteral("visibility_off_outlined"), QStringLiteral("visibility_off")},
        {QStringLiteral("info_outlined"), QStringLiteral("info_outline")},
        {QStringLiteral("error_outlined"), QStringLiteral("error_outline")},
        {QStringLiteral("chat_bubble_outlined"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("inbox_outlined"), QStringLiteral("inbox")},
        {QStringLiteral("search_off_rounded"), QStringLiteral("search_off")},
    };
    const auto it = kNearest.constFind(name);
    if (it != kNearest.constEnd())
        return *it;
    for (const QLatin1StringView suffix :
         {QLatin1StringView("_outlined"), QLatin1StringView("_rounded"),
          QLatin1StringView("_sharp")}) {
        if (name.endsWith(suffix))
            return name.chopped(suffix.size());
    }
    return name;
}

} // namespace orvel
