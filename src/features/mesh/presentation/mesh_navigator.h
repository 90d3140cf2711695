#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

namespace mesh {
class MeshIncomingCallSheetModel;
class MeshVoiceCallScreenModel;
}

// How mesh voice calls show their incoming-call sheet and their call screen. The navigator
// owns what it is given and hands it to the view as its model.
class MeshNavigator
{
public:
    virtual ~MeshNavigator() = default;
    // Shows the sheet as a dialog above everything that a click outside does not close;
    // completes when it is closed.
    virtual QCoro::Task<> showSheet(std::unique_ptr<mesh::MeshIncomingCallSheetModel> sheet) = 0;
    // Shows the call screen as a full page; completes when it is popped. The screen asks to be
    // popped with its closeRequested signal.
    virtual QCoro::Task<> pushScreen(std::unique_ptr<mesh::MeshVoiceCallScreenModel> screen) = 0;
    // Closes the sheet when one is shown; never closes anything else.
    virtual void popSheet() = 0;
};

} // namespace orvel
