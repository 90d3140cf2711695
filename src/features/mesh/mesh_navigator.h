#pragma once

#include <QVariant>
#include <qcoro/qcorotask.h>

class QQmlComponent;

namespace orvel {

// How mesh voice calls show their incoming-call sheet and their call screen.
class MeshNavigator
{
public:
    virtual ~MeshNavigator() = default;
    // Shows `sheet` as a dialog above everything; completes when it is closed.
    virtual QCoro::Task<> showSheet(QQmlComponent *sheet) = 0;
    // Shows `screen` as a full page; completes with the value the page is closed with.
    virtual QCoro::Task<QVariant> pushScreen(QQmlComponent *screen) = 0;
    virtual void popSheet() = 0;
};

} // namespace orvel
