/*
 * Shows a modal QML popup over the root window and suspends the calling coroutine until that popup
 * object is destroyed. canShow() answers beforehand whether a visible window with a QML engine
 * exists; showAndWait() asks for the window again and throws if it or its engine is missing. Both
 * amounts go through planckToMicro() on their way into the popup's properties. Closing the popup
 * schedules its deletion, and its destruction emits sheetClosed(), which resumes the coroutine.
 */
#include "insufficient_funds_sheet.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace orvel {

namespace {

const char *const kSheetQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    objectName: "insufficientFundsSheet"
    property string available
    property string required
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape
    ColumnLayout {
        spacing: 8
        Label { text: "Insufficient funds"; font.bold: true; textFormat: Text.PlainText }
        Label { text: "Top up your balance to use this feature."; textFormat: Text.PlainText }
        Label {
            objectName: "availableAmount"
            textFormat: Text.PlainText
            text: "Available: " + sheet.available + " \u03bcORV"
        }
        Label {
            objectName: "requiredAmount"
            textFormat: Text.PlainText
            text: "Required: " + sheet.required + " \u03bcORV"
        }
        Button { objectName: "closeButton"; text: "Close"; onClicked: sheet.close() }
    }
}
)";

} // namespace

PlaceholderInsufficientFundsPresenter::PlaceholderInsufficientFundsPresenter(
    std::function<QQuickWindow *()> rootWindow, QObject *parent)
    : QObject(parent), m_rootWindow(std::move(rootWindow))
{
}

bool PlaceholderInsufficientFundsPresenter::canShow() const
{
    QQuickWindow *window = m_rootWindow ? m_rootWindow() : nullptr;
    return window && window->isVisible() && qmlEngine(window->contentItem()) != nullptr;
}

QString PlaceholderInsufficientFundsPresenter::planckToMicro(const QString &planck)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Empty, signed or fractional text fails the match and comes back unchanged.
    if (!digits.match(planck).hasMatch())
        return planck;
    // Seven digits guarantee at least one before the six decimals: "1500" becomes "0001500", split
    // into "0" and "001500", and ends as "0.0015".
    QString padded = planck.rightJustified(7, u'0');
    QString whole = padded.left(padded.size() - 6);
    QString fraction = padded.right(6);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

QCoro::Task<> PlaceholderInsufficientFundsPresenter::showAndWait(InsufficientFundsInfo info)
{
    QPointer<QQuickWindow> window = m_rootWindow ? m_rootWindow() : nullptr;
    QQmlEngine *engine = window ? qmlEngine(window->contentItem()) : nullptr;
    if (!window || !engine)
        throw std::runtime_error("no root view to show the sheet on");

    // The component lives in the coroutine frame, so it outlasts the wait below.
    QQmlComponent component(engine);
    component.setData(kSheetQml, QUrl(QStringLiteral("qrc:/orvel/InsufficientFundsSheet.qml")));
    QObject *sheet = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())},
         {QStringLiteral("available"), planckToMicro(info.availablePlanck)},
         {QStringLiteral("required"), planckToMicro(info.requiredPlanck)}});
    if (!sheet)
        throw std::runtime_error(("sheet not created: " + component.errorString()).toStdString());
    // The wait ends when the sheet is gone: closed by the user, or with its window.
    connect(sheet, SIGNAL(closed()), sheet, SLOT(deleteLater()));
    connect(window, &QObject::destroyed, sheet, &QObject::deleteLater);
    // Connected before the popup opens, so its end cannot be missed. Both ways out, closing and
    // losing the window, lead through destroyed.
    connect(sheet, &QObject::destroyed, this, &PlaceholderInsufficientFundsPresenter::sheetClosed);
    QMetaObject::invokeMethod(sheet, "open");
    co_await qCoro(this, &PlaceholderInsufficientFundsPresenter::sheetClosed);
}

} // namespace orvel
