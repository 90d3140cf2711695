#pragma once

#include "features/mesh/presentation/mesh_navigator.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QQuickWindow;

namespace orvel {

class Router;

// Shows the mesh voice calls' sheet and screen on the root navigator. While no view shows
// the root navigator, everything completes at once and shows nothing.
class GlobalKeyMeshNavigator final : public QObject, public MeshNavigator
{
    Q_OBJECT
public:
    // `rootWindow` answers the window the root view is in (null while there is none).
    GlobalKeyMeshNavigator(Router &router, std::function<QQuickWindow *()> rootWindow,
                           QObject *parent = nullptr);

    QCoro::Task<> showSheet(std::unique_ptr<mesh::MeshIncomingCallSheetModel> sheet) override;
    QCoro::Task<> pushScreen(std::unique_ptr<mesh::MeshVoiceCallScreenModel> screen) override;
    void popSheet() override;

signals:
    void sheetClosed();

private:
    bool mounted() const;

    Router &m_router;
    std::function<QQuickWindow *()> m_rootWindow;
    QPointer<QObject> m_sheet;
};

} // namespace orvel
