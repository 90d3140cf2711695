#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <algorithm>
#include <functional>

namespace orvel::test {

// Finds an object by its name below `root`, through QObject children and through visual
// children (delegates and popups are often only the latter).
inline QObject *findIn(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject *child : root->children())
        if (QObject *found = findIn(child, name))
            return found;
    if (auto *item = qobject_cast<QQuickItem *>(root))
        for (QQuickItem *child : item->childItems())
            if (QObject *found = findIn(child, name))
                return found;
    return nullptr;
}

// The first shown item named `name` at or below `root`, looking only inside shown items.
inline QQuickItem *shownWithin(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownWithin(child, name))
            return found;
    return nullptr;
}

// Waits until the window has drawn a frame begun after the call: what came before (a key, a
// changed property) has been laid out, lists have made the rows now in view, and the picture is
// the state's. A frame comes as soon as the machine gets to it; false only when none comes
// within the bound, which only a hung window meets.
inline bool frameDrawn(QQuickWindow *window, int timeoutMs = 30000)
{
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    return drawn.wait(timeoutMs);
}

// What `scope` shows where: every visible item's type and place in the scene. Two frames that
// give the same had nothing moving, growing or arriving between them.
inline QByteArray layoutOf(QQuickItem *scope)
{
    QByteArray out;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const QRectF r = item->mapRectToScene(item->boundingRect());
        out += item->metaObject()->className();
        for (const qreal v : {r.x(), r.y(), r.width(), r.height(), item->opacity()})
            out += QByteArray::number(v, 'f', 1) + ',';
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    if (scope)
        visit(scope);
    return out;
}

// A busy indicator or spinner runs in `scope`: something is still loading.
inline bool busyIn(QQuickItem *scope)
{
    if (!scope || !scope->isVisible())
        return false;
    if ((scope->inherits("QQuickBusyIndicator") ||
         QByteArray(scope->metaObject()->className()).startsWith("Spinner_QMLTYPE")) &&
        scope->property("running").toBool())
        return true;
    const QList<QQuickItem *> children = scope->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](QQuickItem *c) { return busyIn(c); });
}

// Waits until `scope` stands still: frame after frame it shows the same items in the same
// places and nothing in it spins, for `frames` frames in a row, with `quiet()` (when given)
// holding as well. Sheets that rise, lists that fill and pages that load all end so, however
// slowly the machine gets there. False when that did not happen within the bound.
inline bool atRest(QQuickWindow *window, QQuickItem *scope,
                   const std::function<bool()> &quiet = {}, int timeoutMs = 20000,
                   int frames = 3)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray last;
    int still = 0;
    while (!deadline.hasExpired()) {
        if (!frameDrawn(window, int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        const QByteArray now = layoutOf(scope);
        still = now == last && !busyIn(scope) && (!quiet || quiet()) ? still + 1 : 0;
        if (still >= frames)
            return true;
        last = now;
    }
    return false;
}

// The popup (sheet, dialog, menu) whose item holds `item`, if any.
inline QObject *popupOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem"))
            return at->parent();
    return nullptr;
}

// The popup that holds `item` has finished rising and holds the keyboard: what a key pressed
// now reaches is inside it.
inline bool popupReady(QQuickWindow *window, QQuickItem *item)
{
    QObject *popup = popupOf(item);
    return popup && popup->property("opened").toBool() &&
           popupOf(window->activeFocusItem()) == popup;
}

// The question (a dialog that confirms an act) holding `item` has risen and takes an answer: it
// has been on screen long enough to be read, so a fresh press now answers it.
inline bool questionReady(QQuickWindow *window, QQuickItem *item)
{
    QObject *popup = popupOf(item);
    return popupReady(window, item) && popup->property("answerable").toBool();
}

// A modal popup other than the one `item` lies in is open over the window: a click meant for
// `item` would reach its backdrop (also while it is on its way out, after it was closed).
inline bool popupOver(QQuickWindow *window, QQuickItem *item)
{
    QObject *own = popupOf(item);
    for (QQuickItem *top : window->contentItem()->childItems()) {
        if (!top->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *child : top->childItems()) {
            if (!child->isVisible() || !child->inherits("QQuickPopupItem"))
                continue;
            QObject *popup = child->parent();
            if (popup && popup != own && popup->property("modal").toBool())
                return true;
        }
    }
    return false;
}

// The keyboard has somewhere to go: a popup that closes hands the focus to the window's own
// items until the page under it takes it back (a turn of the event loop later); a key pressed in
// between reaches no page.
inline bool focusPlaced(QQuickWindow *window)
{
    QQuickItem *focused = window->activeFocusItem();
    return focused && focused != window->contentItem() &&
           focused != window->property("contentItem").value<QQuickItem *>() && focused->isVisible();
}

// Whether the window's snack bar is on screen over this point of the scene.
inline bool snackBarOver(QQuickWindow *window, QPointF scenePoint)
{
    QQuickItem *text = shownWithin(window->contentItem(), QStringLiteral("snackBarText"));
    if (!text)
        return false;
    QQuickItem *bar = text->parentItem() ? text->parentItem() : text;
    return bar->mapRectToScene(bar->boundingRect()).contains(scenePoint);
}

// A real mouse click at the item's centre. The window's snack bar spans its bottom for a few
// seconds and takes the clicks there, as it does a user's: the click waits until it is gone,
// and on a question until it takes an answer.
inline void clickAtCentre(QQuickWindow *window, QQuickItem *item,
                          Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTRY_VERIFY2_WITH_TIMEOUT(!snackBarOver(window, centre),
                              qPrintable(QStringLiteral("a snack bar lies over ") + item->objectName()),
                              10000);
    if (QObject *popup = popupOf(item); popup && popup->property("answerable").isValid()) {
        QTRY_VERIFY2_WITH_TIMEOUT(popup->property("answerable").toBool(),
                                  qPrintable(item->objectName() + QStringLiteral(": not answerable")),
                                  10000);
        // A person's pointer moves to the answer (the one that opened it may rest there).
        QTest::mouseMove(window, centre.toPoint() + QPoint(0, 1));
    }
    QTest::mouseClick(window, button, {}, centre.toPoint());
}

} // namespace orvel::test
