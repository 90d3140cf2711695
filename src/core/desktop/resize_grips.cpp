/*
 * Lays invisible strips over a window's border that turn a left press into a resize request.
 * WindowResizeGrips creates the items inside the window's content item and places them again
 * whenever its size changes. Each item passes its own edges to the shared handler, which starts
 * the actual resize. The content item is their parent and may delete them first, so they are held
 * by weak pointers.
 */
#include "core/desktop/resize_grips.h"

#include <QCursor>
#include <QMouseEvent>
#include <QQuickWindow>

namespace orvel {

namespace {

// Two adjoining edges make a corner. Top-left and bottom-right lie on the falling diagonal and get
// SizeFDiagCursor; top-right and bottom-left get SizeBDiagCursor.
Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) ||
                             edges == (Qt::BottomEdge | Qt::RightEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

ResizeGripItem::ResizeGripItem(Qt::Edges edges, Handler onPress, QQuickItem *parent)
    : QQuickItem(parent), m_edges(edges), m_onPress(std::move(onPress))
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(cursorFor(edges));
    // Above the root view and anything it opens inside the window.
    setZ(1e6);
}

void ResizeGripItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_onPress)
        m_onPress(m_edges);
}

WindowResizeGrips::WindowResizeGrips(QQuickWindow &window, ResizeGripItem::Handler onPress,
                                     QObject *parent)
    : QObject(parent), m_content(window.contentItem())
{
    const Qt::Edges all[] = {Qt::TopEdge,
                             Qt::BottomEdge,
                             Qt::LeftEdge,
                             Qt::RightEdge,
                             Qt::TopEdge | Qt::LeftEdge,
                             Qt::TopEdge | Qt::RightEdge,
                             Qt::BottomEdge | Qt::LeftEdge,
                             Qt::BottomEdge | Qt::RightEdge};
    for (const Qt::Edges edges : all)
        m_grips.emplace_back(new ResizeGripItem(edges, onPress, m_content));
    connect(m_content, &QQuickItem::widthChanged, this, &WindowResizeGrips::layout);
    connect(m_content, &QQuickItem::heightChanged, this, &WindowResizeGrips::layout);
    // The size signals report later changes only, so the size the content has now needs a first
    // pass.
    layout();
}

WindowResizeGrips::~WindowResizeGrips()
{
    // Grips already deleted along with the content item read as null here, which avoids a double
    // delete.
    for (const QPointer<ResizeGripItem> &grip : m_grips)
        delete grip.data();
}

void WindowResizeGrips::setEnabled(bool enabled)
{
    // Hidden items receive no presses and set no cursor, so the content under the border gets both
    // while the grips are off.
    m_enabled = enabled;
    for (const QPointer<ResizeGripItem> &grip : m_grips)
        if (grip)
            grip->setVisible(enabled);
}

void WindowResizeGrips::layout()
{
    if (!m_content)
        return;
    const qreal w = m_content->width();
    const qreal h = m_content->height();
    for (const QPointer<ResizeGripItem> &grip : m_grips) {
        if (!grip)
            continue;
        const Qt::Edges e = grip->edges();
        const bool corner = (e & (Qt::LeftEdge | Qt::RightEdge)) &&
                            (e & (Qt::TopEdge | Qt::BottomEdge));
        // Corners are squares of kCorner, and edge strips run between them without overlap. In
        // 1280x800 the top strip starts at x = 10 and is 1260 wide and 5 high, and the
        // bottom-right corner sits at (1270, 790). Below 20 pixels the strip length stops at 0
        // instead of going negative.
        QRectF r;
        if (corner) {
            r.setSize({kCorner, kCorner});
            r.moveLeft(e & Qt::LeftEdge ? 0 : w - kCorner);
            r.moveTop(e & Qt::TopEdge ? 0 : h - kCorner);
        } else if (e & (Qt::TopEdge | Qt::BottomEdge)) {
            r = QRectF(kCorner, e & Qt::TopEdge ? 0 : h - kEdge, qMax(0.0, w - 2 * kCorner),
                       kEdge);
        } else {
            r = QRectF(e & Qt::LeftEdge ? 0 : w - kEdge, kCorner, kEdge,
                       qMax(0.0, h - 2 * kCorner));
        }
        grip->setPosition(r.topLeft());
        grip->setSize(r.size());
    }
}

} // namespace orvel
