/*
 * Declares a Qt Quick item that QML feeds with bar heights, a progress and two colours, and that
 * paints them as a waveform. Bar heights are fractions of the item's height from 0 to 1; values
 * outside are clamped when painted.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// A voice note's bars, centred vertically, played ones in the active colour. Repaints only
// when the progress or a colour changes.
class WaveformPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList bars READ bars WRITE setBars NOTIFY barsChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor activeColor READ activeColor WRITE setActiveColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor inactiveColor READ inactiveColor WRITE setInactiveColor NOTIFY colorsChanged)
public:
    explicit WaveformPainter(QQuickItem *parent = nullptr);

    QVariantList bars() const { return m_bars; }
    void setBars(const QVariantList &bars);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor activeColor() const { return m_active; }
    void setActiveColor(const QColor &color);
    QColor inactiveColor() const { return m_inactive; }
    void setInactiveColor(const QColor &color);

    // Called by Qt Quick after update(), possibly on the render thread while the GUI thread is
    // blocked, so it reads the members without a lock.
    void paint(QPainter *painter) override;

signals:
    void barsChanged();
    void progressChanged();
    // Shared by both colours, so a change of one makes bindings to either evaluate again.
    void colorsChanged();

private:
    QVariantList m_bars;
    double m_progress = 0;
    QColor m_active;
    QColor m_inactive;
};

} // namespace orvel
