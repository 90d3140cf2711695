/*
 * Shows sheets and screens over the root window. A sheet is wrapped in a modal popup built from
 * inline QML, and the coroutine showing it resumes once that popup is destroyed; a screen goes
 * onto the router's stack instead. Popping closes the current sheet first and turns to the stack
 * only without one. Until the router is mounted and a window exists, these calls do nothing.
 */
#include "global_key_mesh_navigator.h"

#include "core/router/router.h"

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
}
)";

} // namespace

GlobalKeyMeshNavigator::GlobalKeyMeshNavigator(Router &router,
                                               std::function<QQuickWindow *()> rootWindow,
                                               QObject *parent)
    : QObject(parent), m_router(router), m_rootWindow(std::move(rootWindow))
{
}

bool GlobalKeyMeshNavigator::mounted() const
{
    // The function itself is tested first, since calling an empty std::function throws.
    return m_router.isMounted() && m_rootWindow && m_rootWindow();
}

QCoro::Task<> GlobalKeyMeshNavigator::showSheet(QQmlComponent *sheet)
{
    if (!mounted() || !sheet)
        co_return;
    QQuickWindow *window = m_rootWindow();
    QQmlEngine *engine = qmlEngine(window->contentItem());
    if (!engine)
        co_return;
    QQmlComponent frameComponent(engine);
    frameComponent.setData(kSheetFrameQml, QUrl(QStringLiteral("qrc:/orvel/MeshSheet.qml")));
    QObject *frame = frameComponent.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}});
    if (!frame)
        co_return;
    if (auto *content = qobject_cast<QQuickItem *>(sheet->create())) {
        // create() hands ownership to the caller; as the frame's child, the content is destroyed
        // with it.
        content->setParent(frame);
        frame->setProperty("contentItem", QVariant::fromValue<QObject *>(content));
    }
    m_sheet = frame;
    // The frame's type exists only in QML, hence the string-based connect. Closing deletes the
    // frame, and its destruction emits sheetClosed.
    connect(frame, SIGNAL(closed()), frame, SLOT(deleteLater()));
    connect(frame, &QObject::destroyed, this, &GlobalKeyMeshNavigator::sheetClosed);
    QMetaObject::invokeMethod(frame, "open");
    co_await qCoro(this, &GlobalKeyMeshNavigator::sheetClosed);
}

QCoro::Task<QVariant> GlobalKeyMeshNavigator::pushScreen(QQmlComponent *screen)
{
    if (!mounted() || !screen)
        co_return QVariant();
    PageSpec spec;
    spec.screen = QStringLiteral("MeshScreen");
    co_return co_await m_router.pushPage(std::move(spec), screen->url());
}

void GlobalKeyMeshNavigator::popSheet()
{
    if (!mounted())
        return;
    if (m_sheet) {
        QMetaObject::invokeMethod(m_sheet, "close");
        return;
    }
    // The bottom page stays: depth 2 pops to 1, depth 1 is left alone.
    if (m_router.rootStack()->depth() > 1)
        m_router.pop();
}

} // namespace orvel
