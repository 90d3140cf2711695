#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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
// seconds and takes the clicks there, as it does a user's: the click waits until it is gone.
inline void clickAtCentre(QQuickWindow *window, QQuickItem *item,
                          Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTRY_VERIFY2_WITH_TIMEOUT(!snackBarOver(window, centre),
                              qPrintable(QStringLiteral("a snack bar lies over ") + item->objectName()),
                              10000);
    QTest::mouseClick(window, button, {}, centre.toPoint());
}

} // namespace orvel::test
