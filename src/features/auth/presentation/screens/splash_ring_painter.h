#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The splash ring: a faint full circle and a 252-degree arc from angle 0, clockwise, coloured
// by a sweep gradient over the whole circle. It is painted once; the view turns it.
class SplashRingPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SplashRingPainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};

// A single line of text filled with a gradient from top left to bottom right.
class GradientTitle : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY changed)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY changed)
    Q_PROPERTY(qreal letterSpacing READ letterSpacing WRITE setLetterSpacing NOTIFY changed)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)
public:
    explicit GradientTitle(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    qreal pointSize() const { return m_pointSize; }
    void setPointSize(qreal size);
    int weight() const { return m_weight; }
    void setWeight(int weight);
    qreal letterSpacing() const { return m_letterSpacing; }
    void setLetterSpacing(qreal spacing);
    QColor startColor() const { return m_start; }
    void setStartColor(const QColor &color);
    QColor endColor() const { return m_end; }
    void setEndColor(const QColor &color);

signals:
    void changed();

private:
    QFont font() const;
    void relayout();

    QString m_text;
    qreal m_pointSize = 30;
    int m_weight = 700;
    qreal m_letterSpacing = 1.0;
    QColor m_start{0x22, 0xD3, 0xEE};
    QColor m_end{0xA8, 0x55, 0xF7};
};

} // namespace orvel
