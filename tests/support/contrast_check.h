#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvel::test {

// The contrast of the texts on a page against what lies behind them, as a reader sees it: the
// window is photographed, the background is read at the corners of each text's box (where no
// glyph is) and the text's colour is laid over it at its opacity.
class ContrastCheck
{
public:
    static double luminance(const QColor &c)
    {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    }
    static double ratio(const QColor &a, const QColor &b)
    {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // Texts below 4.5:1 (3:1 for large text) inside `scope`, as "name ratio".
    static QStringList lowTexts(QQuickWindow *window, QQuickItem *scope)
    {
        const QImage shot = window->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        QStringList out;
        const std::function<void(QQuickItem *, qreal)> visit = [&](QQuickItem *item, qreal opacity) {
            if (!item->isVisible())
                return;
            opacity *= item->opacity();
            if (opacity < 0.05)
                return;
            if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty()) {
                const QRectF box = item->mapRectToScene(item->boundingRect());
                QList<QColor> corners;
                for (const QPointF &p : {box.topLeft(), box.topRight() - QPointF(1, 0),
                                         box.bottomLeft() - QPointF(0, 1),
                                         box.bottomRight() - QPointF(1, 1)}) {
                    const QPoint px((p * dpr).toPoint());
                    if (shot.rect().contains(px))
                        corners << shot.pixelColor(px);
                }
                if (!corners.isEmpty()) {
                    // The corner most like the others: a corner on a neighbour's edge is out.
                    std::sort(corners.begin(), corners.end(), [](const QColor &a, const QColor &b) {
                        return luminance(a) < luminance(b);
                    });
                    const QColor back = corners.at(corners.size() / 2);
                    QColor text = item->property("color").value<QColor>();
                    const double a = text.alphaF() * opacity;
                    const QColor seen = QColor::fromRgbF(
                        float(text.redF() * a + back.redF() * (1 - a)),
                        float(text.greenF() * a + back.greenF() * (1 - a)),
                        float(text.blueF() * a + back.blueF() * (1 - a)));
                    const QFont font = item->property("font").value<QFont>();
                    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
                    const bool large = size >= 24 || (size >= 18.5 && font.weight() >= QFont::Bold);
                    const double r = ratio(seen, back);
                    if (r < (large ? 3.0 : 4.5))
                        out << QStringLiteral("%1 \"%2\" %3:1")
                                   .arg(item->objectName(),
                                        item->property("text").toString().left(24))
                                   .arg(r, 0, 'f', 2);
                }
            }
            for (QQuickItem *child : item->childItems())
                visit(child, opacity);
        };
        visit(scope, 1.0);
        return out;
    }
};

} // namespace orvel::test
