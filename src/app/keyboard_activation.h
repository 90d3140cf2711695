#pragma once

#include <QObject>

namespace orvel {

// Enter and Return press the focused button, check box or menu entry, as Space does: Qt Quick's
// controls answer Space only, while desktop users expect both. Installed on the main window;
// text fields, lists, the rows of Qt's file dialog and every other focused item keep their own
// Enter.
class KeyboardActivation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace orvel
