#pragma once

#include <QList>
#include <QPointer>

namespace orvel {

// Every live object of one state-holder kind, so signing out can reset them all at once.
// An object joins in its constructor and leaves in its destructor; `resetAll` works on a copy,
// so a reset that creates or destroys another holder does not disturb the walk.
template <typename T>
class LiveInstances
{
public:
    static void join(T *object) { list().append(QPointer<T>(object)); }
    static void leave(T *object)
    {
        list().removeIf([object](const QPointer<T> &p) { return !p || p == object; });
    }
    static void resetAll()
    {
        const QList<QPointer<T>> copy = list();
        for (const QPointer<T> &p : copy)
            if (p)
                p->reset();
    }

private:
    static QList<QPointer<T>> &list()
    {
        static QList<QPointer<T>> objects;
        return objects;
    }
};

} // namespace orvel
