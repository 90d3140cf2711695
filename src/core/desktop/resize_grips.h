#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <vector>

class QQuickWindow;

namespace orvel {

// One invisible strip along an edge or corner of the window that hands a left press to the
// system as a resize of those edges.
class ResizeGripItem : public QQuickItem
{
    Q_OBJECT
public:
    using Handler = std::function<void(Qt::Edges)>;
    ResizeGripItem(Qt::Edges edges, Handler onPress, QQuickItem *parent);

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Qt::Edges m_edges;
    Handler m_onPress;
};

// The eight grips of a frameless window (four edges, four corners), kept on top of the
// content and laid out along the window's border. A frameless window has no system border to
// resize it by.
class WindowResizeGrips : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal kEdge = 5;
    static constexpr qreal kCorner = 10;

    WindowResizeGrips(QQuickWindow &window, ResizeGripItem::Handler onPress,
                      QObject *parent = nullptr);
    ~WindowResizeGrips() override;

    // Off while the window is maximised or full screen: there is nothing to resize then.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

private:
    void layout();

    QPointer<QQuickItem> m_content;
    std::vector<QPointer<ResizeGripItem>> m_grips;
    bool m_enabled = true;
};

} // namespace orvel
