#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>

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

} // namespace orvel::test
