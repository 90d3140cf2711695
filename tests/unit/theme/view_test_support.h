#pragma once

#include "core/theme/app_colors.h"
#include "core/theme/app_fonts.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <memory>

namespace orvel::test {

// Qt Quick Controls in the Material style, as the client uses them; only possible before the
// first QML that imports the controls.
inline void useMaterialStyle()
{
    static const bool set = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(set);
}

// A window showing one piece of QML that imports the theme and the shared views.
inline std::unique_ptr<QQuickView> showQml(const QByteArray &body, QSize size = {480, 320})
{
    installAppFonts();
    useMaterialStyle();
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport OrvelId.Theme\n"
                      "import OrvelId.Ui\n" + body,
                      QUrl(QStringLiteral("qrc:/ui_test.qml")));
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root)
        return nullptr;
    view->setContent(component.url(), &component, root);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

template <typename T = QQuickItem>
T *child(QQuickView &view, const char *objectName)
{
    return view.rootObject()->findChild<T *>(QString::fromLatin1(objectName));
}

} // namespace orvel::test
