/*
 * Supplies the settings screens with fixed tables and with functions that turn raw values into
 * display texts, checks and drawing positions. Translated texts come in as an argument, and the
 * only lasting data are function-local statics built on first use. The language and wallpaper
 * tables serve the lookups beside them, and deviceRow() builds on formatWhen(). Unknown or
 * malformed values mostly end in a fallback or an empty result, not in an exception.
 */
#include "features/settings/domain/settings_values.h"

#include "core/api/api_exception.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace orvel {

// Only the first column can serve as a key: the second repeats, with IN standing for hi, mr, te,
// ta and pa.
const std::vector<LanguageOption> &languageTable()
{
    static const std::vector<LanguageOption> table{
        {QStringLiteral("ru"), QStringLiteral("RU"), QStringLiteral("Русский")},
        {QStringLiteral("en"), QStringLiteral("GB"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("CN"), QStringLiteral("中文")},
        {QStringLiteral("hi"), QStringLiteral("IN"), QStringLiteral("हिन्दी")},
        {QStringLiteral("es"), QStringLiteral("ES"), QStringLiteral("Español")},
        {QStringLiteral("ar"), QStringLiteral("SA"), QStringLiteral("العربية")},
        {QStringLiteral("bn"), QStringLiteral("BD"), QStringLiteral("বাংলা")},
        {QStringLiteral("pt"), QStringLiteral("PT"), QStringLiteral("Português")},
        {QStringLiteral("ur"), QStringLiteral("PK"), QStringLiteral("اردو")},
        {QStringLiteral("id"), QStringLiteral("ID"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("de"), QStringLiteral("DE"), QStringLiteral("Deutsch")},
        {QStringLiteral("ja"), QStringLiteral("JP"), QStringLiteral("日本語")},
        {QStringLiteral("fr"), QStringLiteral("FR"), QStringLiteral("Français")},
        {QStringLiteral("mr"), QStringLiteral("IN"), QStringLiteral("मराठी")},
        {QStringLiteral("te"), QStringLiteral("IN"), QStringLiteral("తెలుగు")},
        {QStringLiteral("tr"), QStringLiteral("TR"), QStringLiteral("Türkçe")},
        {QStringLiteral("ta"), QStringLiteral("IN"), QStringLiteral("தமிழ்")},
        {QStringLiteral("vi"), QStringLiteral("VN"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("ko"), QStringLiteral("KR"), QStringLiteral("한국어")},
        {QStringLiteral("it"), QStringLiteral("IT"), QStringLiteral("Italiano")},
        {QStringLiteral("fa"), QStringLiteral("IR"), QStringLiteral("فارسی")},
        {QStringLiteral("pa"), QStringLiteral("IN"), QStringLiteral("ਪੰਜਾਬੀ")},
        {QStringLiteral("ha"), QStringLiteral("NG"), QStringLiteral("Hausa")},
        {QStringLiteral("sk"), QStringLiteral("SK"), QStringLiteral("Slovenčina")},
    };
    return table;
}

// The match is exact, so "de-DE" does not find "de" and ends in the English fallback, as an empty
// code does.
QString languageNativeName(const QString &code)
{
    for (const LanguageOption &option : languageTable())
        if (option.code == code)
            return option.nativeName;
    return QStringLiteral("English");
}

QString flagEmoji(const QString &country)
{
    QString flag;
    for (const QChar c : country) {
        // Maps a letter to its Unicode regional indicator, where 0x1F1E6 stands for A. "DE" gives
        // 0x1F1E9 and 0x1F1EA, which fonts draw together as one flag. Only the letters A to Z, in
        // either case, land in that range.
        const char32_t indicator = 0x1F1E6 + char32_t(c.toUpper().unicode() - u'A');
        // The indicator lies above 0xFFFF and takes two UTF-16 units, so it can't be appended as a
        // single QChar.
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QString themeLabel(const AppLocalizations &texts, const QString &mode)
{
    if (mode == u"dark")
        return texts.themeDark();
    if (mode == u"system")
        return texts.themeSystem();
    // Any mode other than the two above, even an unknown one, is labelled as light.
    return texts.themeLight();
}

QString formatWhen(const std::optional<QString> &iso)
{
    if (!iso || iso->isEmpty())
        return {};
    // The form with milliseconds is tried first, then the one without; text that fits neither
    // gives an empty result. The output is in the machine's zone, so 22:30 UTC reads as 01:30 of
    // the next day at UTC+3.
    QDateTime time = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(*iso, Qt::ISODate);
    if (!time.isValid())
        return {};
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The first failing check decides the answer: a weak new password that was also retyped wrongly
// reports Mismatch, not TooWeak. The current password is only checked for being filled in; whether
// it is right shows in the service's answer, see passwordChangeFailure().
PasswordCheck checkPasswordChange(const QString &current, const QString &newPassword,
                                  const QString &confirmation)
{
    if (current.isEmpty() || newPassword.isEmpty() || confirmation.isEmpty())
        return PasswordCheck::Incomplete;
    if (newPassword != confirmation)
        return PasswordCheck::Mismatch;
    // Both lookaheads start at the beginning, so letter and digit may come in either order. Only
    // Latin letters count: a Cyrillic word with digits is too weak. The option lets the dots cross
    // line breaks.
    static const QRegularExpression letterAndDigit(QStringLiteral("^(?=.*[A-Za-z])(?=.*\\d).+$"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    // "abcdefg1" has 8 characters and passes, "abcdef1" has 7 and fails.
    if (newPassword.size() < 8 || !letterAndDigit.match(newPassword).hasMatch())
        return PasswordCheck::TooWeak;
    return PasswordCheck::Ok;
}

QString passwordChangeFailure(const AppLocalizations &texts, const ApiException &error)
{
    // An error without a status becomes 0 and so gets the general failure text. Only a 400 goes on
    // to the body for its reason.
    const int status = error.statusCode().value_or(0);
    if (status == 401)
        return texts.wrongCurrentPassword();
    if (status != 400)
        return texts.passwordChangeFailed();
    // Each test guards the next: the body must exist, be an object and hold the key before the key
    // is read.
    if (!error.data() || !error.data()->is_object() || !error.data()->contains("message") ||
        (*error.data())["message"].is_null())
        return texts.passwordTooWeak();
    const Json &message = (*error.data())["message"];
    // A list becomes one line, with non-strings as their JSON text: ["too short", 5] reads "too
    // short, 5".
    if (message.is_array()) {
        QStringList parts;
        for (const Json &part : message)
            parts << (part.is_string() ? toQString(part.get<std::string>())
                                      : QString::fromStdString(part.dump()));
        return parts.join(QStringLiteral(", "));
    }
    return message.is_string() ? toQString(message.get<std::string>())
                                : QString::fromStdString(message.dump());
}

namespace {

// Missing, null and non-string values all come back as empty text, so callers need only isEmpty()
// and one odd field can't spoil the row.
QString nonEmptyText(const Json &device, const char *key)
{
    const auto it = device.find(key);
    if (it == device.end() || !it->is_string())
        return {};
    return toQString(it->get<std::string>());
}

} // namespace

// Builds a row from whatever usable fields the device has; anything but an object gives a default
// row. The title falls back from "label" to "deviceInfo" to a dash, and an empty label counts as
// missing.
DeviceRow deviceRow(const AppLocalizations &texts, const Json &device)
{
    DeviceRow row;
    if (!device.is_object())
        return row;
    row.id = nonEmptyText(device, "id");
    const auto current = device.find("isCurrent");
    row.current = current != device.end() && current->is_boolean() && current->get<bool>();
    row.title = nonEmptyText(device, "label");
    if (row.title.isEmpty())
        row.title = nonEmptyText(device, "deviceInfo");
    if (row.title.isEmpty())
        row.title = QStringLiteral("—");
    QStringList parts;
    if (row.current)
        parts << texts.trustedDevicesThisDevice();
    for (const char *key : {"lastLocation", "lastIp"}) {
        const QString value = nonEmptyText(device, key);
        if (!value.isEmpty())
            parts << value;
    }
    const QString seen = nonEmptyText(device, "lastSeenAt");
    // Added even without a time, so the subtitle is never without a part; formatWhen() then
    // supplies empty text.
    parts << texts.trustedDevicesLastSeen(
        formatWhen(seen.isEmpty() ? std::nullopt : std::optional<QString>(seen)));
    row.subtitle = parts.join(QStringLiteral(" · "));
    // The device in use can't be revoked from its own row, and without an id there is nothing to
    // name in a request.
    row.revocable = !row.current && !row.id.isEmpty();
    return row;
}

// Each entry has an id, three colours and an icon name. The colours are plain RGB numbers, which
// QColor takes as fully opaque.
const std::vector<ChatWallpaperPalette> &wallpaperPalettes()
{
    static const std::vector<ChatWallpaperPalette> palettes{
        {QStringLiteral("pat_ocean"),
         {QColor(0x0EA5E9), QColor(0x2563EB), QColor(0x7C3AED)},
         QStringLiteral("bubble_chart_rounded")},
        {QStringLiteral("pat_sunset"),
         {QColor(0xF97316), QColor(0xEC4899), QColor(0x8B5CF6)},
         QStringLiteral("wb_twilight_rounded")},
        {QStringLiteral("pat_forest"),
         {QColor(0x059669), QColor(0x065F46), QColor(0x0E7490)},
         QStringLiteral("eco_rounded")},
        {QStringLiteral("pat_aurora"),
         {QColor(0x22D3EE), QColor(0xA855F7), QColor(0xEC4899)},
         QStringLiteral("star_rounded")},
        {QStringLiteral("pat_rose"),
         {QColor(0xFB7185), QColor(0xE11D48), QColor(0x7C2D12)},
         QStringLiteral("favorite_rounded")},
        {QStringLiteral("pat_midnight"),
         {QColor(0x1E3A8A), QColor(0x312E81), QColor(0x581C87)},
         QStringLiteral("nightlight_round")},
        {QStringLiteral("pat_mint"),
         {QColor(0x10B981), QColor(0x22D3EE), QColor(0x3B82F6)},
         QStringLiteral("eco_outlined")},
        {QStringLiteral("pat_peach"),
         {QColor(0xFBBF24), QColor(0xFB923C), QColor(0xEC4899)},
         QStringLiteral("wb_sunny_rounded")},
    };
    return palettes;
}

// Returns a copy, and nullopt for an unknown id, so the caller picks the fallback.
std::optional<ChatWallpaperPalette> paletteById(const QString &id)
{
    for (const ChatWallpaperPalette &palette : wallpaperPalettes())
        if (palette.id == id)
            return palette;
    return std::nullopt;
}

std::vector<QPointF> wallpaperGlyphPositions(double width, double height, double spacing,
                                             double iconSize)
{
    std::vector<QPointF> positions;
    // A step of zero or less would never reach the far edge, and the loops below would not end.
    if (spacing <= 0)
        return positions;
    // Rows sit closer than columns and odd rows shift by half a step, giving a staggered pattern.
    // For 100 by 50 with spacing 40 and icon 20, rows lie at -20, 16 and 52 and hold 4, 3 and 4
    // glyphs, 11 in all.
    const double rowStep = spacing * 0.9;
    // Rows counted by index so the running sum of 0.9 * spacing never drifts.
    for (int k = 0;; ++k) {
        // The grid starts one icon size before the edge and runs up to one past it, so the borders
        // are covered too.
        const double y = -iconSize + k * rowStep;
        if (y >= height + iconSize)
            break;
        const double start = -iconSize + ((k % 2) ? spacing / 2 : 0.0);
        for (int i = 0;; ++i) {
            const double x = start + i * spacing;
            if (x >= width + iconSize)
                break;
            positions.emplace_back(x, y);
        }
    }
    return positions;
}

// The tilt depends on the position alone, so a redraw gives each glyph the same angle. It stays
// between -0.4 and 0.4: (0, 0) gives 0 and (10, 0) gives 0.4 * sin(1.3), about 0.39.
double wallpaperGlyphAngle(const QPointF &p)
{
    return 0.4 * std::sin(0.01 * (13 * p.x() + 7 * p.y()));
}

} // namespace orvel
