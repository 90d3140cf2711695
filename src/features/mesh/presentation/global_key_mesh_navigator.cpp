/*
 * Shows the incoming-call sheet and the call screen over the root window. Both methods take over a
 * view model and complete at once, dropping it, when there is no window to show it on. The sheet
 * is a popup made from inline QML and tracked in m_sheet; the screen is a page pushed on the
 * router, which gets its model from a factory.
 */
#include "global_key_mesh_navigator.h"

#include "core/router/router.h"
#include "features/mesh/presentation/mesh_voice_call_models.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <qcoro/qcorosignal.h>

namespace orvel {

namespace {

// The dialog frame of a sheet: modal, not closed by a click outside it.
const char *const kSheetFrameQml = R"(
import QtQuick
import QtQuick.Controls
Popup {
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    padding: 0
    background: null
}
)";

const QString kSheetComponent = QStringLiteral("qrc:/OrvelId/Mesh/MeshIncomingCallSheet.qml");
const QString kScreen = QStringLiteral("MeshVoiceCallScreen");
const QString kScreenComponent = QStringLiteral("qrc:/OrvelId/Mesh/MeshVoiceCallScreen.qml");

} // namespace

GlobalKeyMeshNavigator::GlobalKeyMeshNavigator(Router &router,
                                               std::function<QQuickWindow *()> rootWindow,
                                               QObject *parent)
    : QObject(parent), m_router(router), m_rootWindow(std::move(rootWindow))
{
}

bool GlobalKeyMeshNavigator::mounted() const
{
    // The window callback may be empty or answer null; both count as not mounted.
    return m_router.isMounted() && m_rootWindow && m_rootWindow();
}

QCoro::Task<> GlobalKeyMeshNavigator::showSheet(
    std::unique_ptr<mesh::MeshIncomingCallSheetModel> sheet)
{
    if (!mounted() || !sheet)
        co_return;
    QQuickWindow *window = m_rootWindow();
    QQmlEngine *engine = qmlEngine(window->contentItem());
    if (!engine)
        co_return;
    QQmlComponent frameComponent(engine);
    frameComponent.setData(kSheetFrameQml, QUrl(QStringLiteral("qrc:/orvel/MeshSheet.qml")));
    // The parent is set at creation because the popup's centring is bound to it.
    QObject *frame = frameComponent.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}});
    if (!frame)
        co_return;
    // Released only after the early returns, so a failure above still deletes the model through
    // its unique_ptr.
    mesh::MeshIncomingCallSheetModel *model = sheet.release();
    model->setParent(frame); // the sheet's model lives as long as its dialog
    QQmlComponent content(engine, QUrl(kSheetComponent));
    if (auto *item = qobject_cast<QQuickItem *>(content.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model)}}))) {
        item->setParent(frame);
        frame->setProperty("contentItem", QVariant::fromValue<QObject *>(item));
    } else {
        qWarning().noquote() << "[mesh-call-ui] sheet failed:" << content.errorString();
    }
    m_sheet = frame;
    connect(frame, SIGNAL(closed()), frame, SLOT(deleteLater()));
    // Closing deletes the frame, and its destruction emits sheetClosed, which resumes the wait
    // below. Listening for destruction also ends the wait when the frame is deleted without being
    // closed.
    connect(frame, &QObject::destroyed, this, &GlobalKeyMeshNavigator::sheetClosed);
    QMetaObject::invokeMethod(frame, "open");
    co_await qCoro(this, &GlobalKeyMeshNavigator::sheetClosed);
}

QCoro::Task<> GlobalKeyMeshNavigator::pushScreen(
    std::unique_ptr<mesh::MeshVoiceCallScreenModel> screen)
{
    if (!mounted() || !screen)
        co_return;
    QPointer<mesh::MeshVoiceCallScreenModel> model = screen.get();
    // The page owns the model; the model asks for its own page to be closed.
    connect(model.data(), &mesh::MeshVoiceCallScreenModel::closeRequested, this, [this, model] {
        // Another page may lie over this one, so the router is popped only when the top page shows
        // this model.
        RoutePage *top = m_router.topPage();
        if (model && top && top->viewModel() == model.data())
            m_router.pop();
    });
    // A std::function must be copyable, which a lambda holding a unique_ptr is not, hence the
    // shared holder. It yields the model once; a second call would give null.
    auto owned = std::make_shared<std::unique_ptr<mesh::MeshVoiceCallScreenModel>>(
        std::move(screen));
    PageSpec spec;
    spec.screen = kScreen;
    spec.viewModel = [owned](RoutePage &) -> std::unique_ptr<QObject> {
        return std::move(*owned);
    };
    co_await m_router.pushPage(std::move(spec), QUrl(kScreenComponent));
}

void GlobalKeyMeshNavigator::popSheet()
{
    if (!mounted())
        return;
    // m_sheet turns null when the frame is deleted, so a late or repeated call does nothing.
    if (m_sheet)
        QMetaObject::invokeMethod(m_sheet, "close");
}

} // namespace orvel
