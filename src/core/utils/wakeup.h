#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace orvel {

// Something a coroutine can wait on until another part says "go on". Every raise() resumes all
// current waiters, even when raised twice with nothing changed in between.
class Wakeup final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void raise() { emit raised(); }
    // Resumes at the next raise(), from inside that call.
    QCoro::Task<> next();

signals:
    void raised();
};

} // namespace orvel
