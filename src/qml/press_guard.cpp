/*
 * Swallows mouse and key presses aimed at an item whose content has just changed, until its guard
 * calls them fresh. One event filter on the application, made with the first guard, records where
 * the pointer is and when it last moved. arm() stamps a guard with that pointer and the same
 * clock's time, starts its settle timer and lists it with the filter; disarm() or destruction
 * takes it off. On a press the filter looks for a matching guard, by position for the mouse and by
 * focus for keys, and asks allowsMouse() or allowsKey().
 */
#include "qml/press_guard.h"

#include "qml/keyboard_focus.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <optional>

namespace orvel {

namespace {

// The application's input as the guards need it: where the pointer is and when it last moved,
// and each press, held back when an armed guard says it is not fresh.
class PressWatch : public QObject
{
public:
    static PressWatch &instance()
    {
        static auto *watch = new PressWatch; // lives as long as the application
        return *watch;
    }

    qint64 now() const { return m_clock.elapsed(); }
    std::optional<QPointF> pointer() const { return m_pointer; }
    qint64 lastMoveAt() const { return m_lastMoveAt; }

    void add(PressGuard *guard)
    {
        // An armed guard may be armed again, as when rows change in a burst; it stays listed once.
        if (!m_guards.contains(guard))
            m_guards << guard;
    }
    void remove(PressGuard *guard) { m_guards.removeAll(guard); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The application's filter sees an event again for each object it is sent to. Only the
            // window system's own delivery to the window counts, and stopping it there keeps it
            // from the items. The window check also makes the cast valid.
            if (watched->isWindowType() && event->spontaneous())
                return mouse(static_cast<QWindow *>(watched), static_cast<QMouseEvent *>(event));
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (watched->isWindowType() && event->spontaneous())
                return key(static_cast<QWindow *>(watched), static_cast<QKeyEvent *>(event));
            break;
        case QEvent::ShortcutOverride: {
            // A shortcut (a dialog's Enter) would act before the key reaches the window: the
            // key is claimed here, and held back below.
            auto *k = static_cast<QKeyEvent *>(event);
            if (answers(k) && heldKey(QGuiApplication::focusWindow(), k)) {
                event->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PressWatch()
    {
        m_clock.start();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

    static bool answers(const QKeyEvent *k)
    {
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            return true;
        default:
            return false;
        }
    }

    // An open popup over the guard's item takes a press at that point itself.
    static bool covered(QQuickItem *item, const QPointF &scenePos)
    {
        QQuickWindow *window = item->window();
        QQuickItem *own = KeyboardFocus::popupOf(item);
        for (QQuickItem *layer : window->contentItem()->childItems()) {
            if (!layer->inherits("QQuickOverlay") || !layer->isVisible())
                continue;
            // For an item outside popups each visible popup counts. For an item inside one, only
            // popups after its own in the child list do: with children A, own, B, a press on A is
            // not covered, one on B is.
            bool above = !own;
            for (QQuickItem *popup : layer->childItems()) {
                if (popup == own) {
                    above = true;
                    continue;
                }
                if (above && popup->isVisible() &&
                    popup->contains(popup->mapFromScene(scenePos)))
                    return true;
            }
        }
        return false;
    }

    PressGuard *guardAt(QWindow *window, const QPointF &scenePos) const
    {
        for (PressGuard *guard : m_guards) {
            QQuickItem *item = guard->item();
            if (guard->armed() && item && item->window() == window && item->isVisible() &&
                item->contains(item->mapFromScene(scenePos)) && !covered(item, scenePos))
                return guard;
        }
        return nullptr;
    }

    // Keys go to the focused item, so a guard matters here when its item is, or contains, that
    // one; the pointer plays no part. One refusing guard is enough. No window, or no focus in it,
    // holds nothing back.
    bool heldKey(QWindow *window, const QKeyEvent *k) const
    {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        QQuickItem *focused = quick ? quick->activeFocusItem() : nullptr;
        if (!focused)
            return false;
        for (PressGuard *guard : m_guards) {
            QQuickItem *item = guard->item();
            if (guard->armed() && item && item->window() == quick &&
                (item == focused || item->isAncestorOf(focused)) &&
                !guard->allowsKey(k->isAutoRepeat()))
                return true;
        }
        return false;
    }

    bool mouse(QWindow *window, QMouseEvent *e)
    {
        const QPointF global = e->globalPosition();
        switch (e->type()) {
        case QEvent::MouseMove:
            // A move event that repeats the last position is no move. The first event seen differs
            // from the empty m_pointer and so counts.
            if (m_pointer != global) {
                m_pointer = global;
                m_lastMoveAt = now();
            }
            return false;
        case QEvent::MouseButtonPress: {
            // A press away from where the pointer was is a move too (no move may come first).
            if (m_pointer != global) {
                m_pointer = global;
                m_lastMoveAt = now();
            }
            PressGuard *guard = guardAt(window, e->scenePosition());
            if (guard && !guard->allowsMouse(global)) {
                m_heldButtons |= e->button();
                return true;
            }
            // Clears a mark left by a held press whose release never arrived, or this press would
            // lose its own release.
            m_heldButtons &= ~e->button();
            return false;
        }
        // Comes after the second press has been judged above, so the button's mark is that press's
        // verdict.
        case QEvent::MouseButtonDblClick:
            return m_heldButtons.testFlag(e->button());
        case QEvent::MouseButtonRelease: {
            const bool held = m_heldButtons.testFlag(e->button());
            m_heldButtons &= ~e->button();
            return held;
        }
        default:
            return false;
        }
    }

    bool key(QWindow *window, QKeyEvent *k)
    {
        if (!answers(k))
            return false;
        // Releases sent by auto-repeat keep the mark, as the key is still down; the real one
        // removes it and is swallowed with its press.
        if (k->type() == QEvent::KeyRelease) {
            if (k->isAutoRepeat())
                return m_heldKeys.contains(k->key());
            return m_heldKeys.removeAll(k->key()) > 0;
        }
        if (heldKey(window, k)) {
            if (!m_heldKeys.contains(k->key()))
                m_heldKeys << k->key();
            return true;
        }
        m_heldKeys.removeAll(k->key());
        return false;
    }

    QElapsedTimer m_clock;
    std::optional<QPointF> m_pointer;
    // Below the clock's first value, so that before the first move nothing reads as a move after
    // arm().
    qint64 m_lastMoveAt = -1;
    Qt::MouseButtons m_heldButtons;
    QList<int> m_heldKeys;
    // Not owned: a guard takes itself off in disarm() and in its destructor.
    QList<PressGuard *> m_guards;
};

} // namespace

PressGuard::PressGuard(QObject *parent) : QObject(parent)
{
    PressWatch::instance();
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &PressGuard::settledChanged);
}

PressGuard::~PressGuard()
{
    PressWatch::instance().remove(this);
}

void PressGuard::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    m_item = item;
    emit itemChanged();
}

void PressGuard::setReading(bool reading)
{
    if (reading == m_reading)
        return;
    m_reading = reading;
    emit readingChanged();
    // The default interval depends on reading. A settle timer already running keeps its length
    // until the next arm().
    if (m_interval < 0)
        emit intervalChanged();
}

int PressGuard::interval() const
{
    if (m_interval >= 0)
        return m_interval;
    return m_reading ? kReadingMs : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void PressGuard::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    emit intervalChanged();
}

void PressGuard::setModel(const QVariant &value)
{
    // A value that holds no item model gives null, which ends the watching. Setting a model does
    // not arm the guard by itself.
    auto *model = qobject_cast<QAbstractItemModel *>(value.value<QObject *>());
    if (model == m_model)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_modelWatch))
        disconnect(c);
    m_modelWatch.clear();
    m_model = model;
    if (model) {
        const auto armNow = [this] { arm(); };
        m_modelWatch = {
            connect(model, &QAbstractItemModel::rowsInserted, this, armNow),
            connect(model, &QAbstractItemModel::rowsRemoved, this, armNow),
            connect(model, &QAbstractItemModel::rowsMoved, this, armNow),
            connect(model, &QAbstractItemModel::modelReset, this, armNow),
            connect(model, &QAbstractItemModel::layoutChanged, this, armNow)};
    }
    emit modelChanged();
}

void PressGuard::arm()
{
    // Read before m_armed changes, as settled() depends on it.
    const bool wasSettled = settled();
    PressWatch &watch = PressWatch::instance();
    m_armed = true;
    m_armedAt = watch.now();
    // NaN equals no position, so with the pointer still unknown a press counts as moved.
    m_pointerAtArm = watch.pointer().value_or(QPointF(qQNaN(), qQNaN()));
    watch.add(this);
    // Starting again restarts the wait: it runs from the last change, not the first.
    m_settle.start(interval());
    if (wasSettled)
        emit settledChanged();
}

void PressGuard::disarm()
{
    const bool wasSettled = settled();
    m_armed = false;
    m_settle.stop();
    PressWatch::instance().remove(this);
    if (!wasSettled)
        emit settledChanged();
}

bool PressGuard::allowsMouse(const QPointF &globalPos) const
{
    // The pointer moved since: a press aimed at what is there now. (The press itself counts a
    // move when it lands away from where the pointer stood.)
    const bool moved =
        PressWatch::instance().lastMoveAt() > m_armedAt || globalPos != m_pointerAtArm;
    // With arm() at 1000 and an interval of 400, a press at 1200 by an unmoved pointer is held for
    // a list and one at 1500 passes. For a question armed at 1000 with 600, a moved pointer still
    // waits until 1600, and an unmoved one is held after that too.
    return m_reading ? settled() && moved : settled() || moved;
}

bool PressGuard::allowsKey(bool repeat) const
{
    return !m_reading || (settled() && !repeat);
}

} // namespace orvel
