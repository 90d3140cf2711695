/*
 * Paints a chat background from the palette an id names: a gradient, then faint white glyphs, then
 * a translucent black shade. Each setter stores its value, announces it and schedules a repaint;
 * paint looks the palette up afresh, so nothing derived from it is kept between frames.
 */
#include "features/settings/presentation/chat_wallpaper_painter.h"

#include "core/theme/app_colors.h"
#include "features/settings/domain/settings_values.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStaticText>
#include <cmath>

namespace orvel {

ChatWallpaperPainter::ChatWallpaperPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ChatWallpaperPainter::setPaletteId(const QString &id)
{
    // Setting the value already held emits nothing and costs no repaint.
    if (m_paletteId == id)
        return;
    m_paletteId = id;
    emit paletteIdChanged();
    update();
}

void ChatWallpaperPainter::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit darkChanged();
    update();
}

bool ChatWallpaperPainter::valid() const
{
    return paletteById(m_paletteId).has_value();
}

void ChatWallpaperPainter::paint(QPainter *painter)
{
    const std::optional<ChatWallpaperPalette> palette = paletteById(m_paletteId);
    if (!palette)
        return;
    const double w = width();
    const double h = height();
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0.0, palette->colors[0]);
    gradient.setColorAt(0.5, palette->colors[1]);
    gradient.setColorAt(1.0, palette->colors[2]);
    painter->fillRect(QRectF(0, 0, w, h), gradient);

    // One glyph layout serves every position.
    QFont font(AppColors::instance().iconFamily());
    font.setPixelSize(int(palette->iconSize));
    // The bundled font names its glyphs without the style suffix.
    QString icon = palette->icon;
    icon.remove(QStringLiteral("_rounded")).remove(QStringLiteral("_outlined"));
    QStaticText glyph(AppColors::instance().icon(icon));
    glyph.setTextFormat(Qt::PlainText);
    glyph.prepare(QTransform(), font);
    // drawStaticText lays the text out again if the painter's font differs from the prepared one,
    // so both use the same object.
    painter->setFont(font);
    QColor ink(Qt::white);
    ink.setAlphaF(m_dark ? 0.08 : 0.14);
    painter->setPen(ink);

    // A position is the top-left corner of a glyph's cell, but the turn is made about its centre:
    // for an iconSize of 28 the origin moves by 14, rotates, then moves back by 14.
    const double half = palette->iconSize / 2;
    for (const QPointF &p :
         wallpaperGlyphPositions(w, h, palette->spacing, palette->iconSize)) {
        painter->save();
        painter->translate(p.x() + half, p.y() + half);
        // QPainter::rotate takes degrees, so 0.4 radians becomes about 22.9.
        painter->rotate(wallpaperGlyphAngle(p) * 180.0 / M_PI);
        painter->translate(-half, -half);
        painter->drawStaticText(QPointF(0, 0), glyph);
        painter->restore();
    }
    painter->fillRect(QRectF(0, 0, w, h), QColor::fromRgbF(0, 0, 0, m_dark ? 0.25f : 0.08f));
}

} // namespace orvel
