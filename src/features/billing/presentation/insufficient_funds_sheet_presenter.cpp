/*
 * Creates a QML sheet on the root window and suspends the caller until that sheet object is
 * destroyed. Closing the sheet schedules its deletion, its destruction emits sheetClosed, and that
 * signal resumes the coroutine. The top-up choice is kept in a member flag during the wait and
 * read afterwards to decide whether to open the wallet.
 */
#include "insufficient_funds_sheet_presenter.h"

#include "core/router/location.h"
#include "features/billing/presentation/billing_formatters.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace orvel {

InsufficientFundsSheetPresenter::InsufficientFundsSheetPresenter(
    std::function<QQuickWindow *()> rootWindow, std::function<void(const QString &)> pushLocation,
    QObject *parent)
    : QObject(parent), m_rootWindow(std::move(rootWindow)), m_pushLocation(std::move(pushLocation))
{
}

// Needs a visible window whose content item belongs to a QML engine, since the sheet is created in
// that engine.
bool InsufficientFundsSheetPresenter::canShow() const
{
    QQuickWindow *window = m_rootWindow ? m_rootWindow() : nullptr;
    return window && window->isVisible() && qmlEngine(window->contentItem()) != nullptr;
}

QString InsufficientFundsSheetPresenter::walletLocation(
    const std::optional<QString> &suggestedPackage)
{
    return buildLocation(QStringLiteral("/dashboard/billing/wallet"),
                         {{QStringLiteral("preferred"),
                           suggestedPackage.value_or(QStringLiteral("starter"))}});
}

// Throws std::runtime_error when there is no window or engine, or when the sheet cannot be
// created; the exception reaches whoever awaits the task.
QCoro::Task<> InsufficientFundsSheetPresenter::showAndWait(InsufficientFundsInfo info)
{
    QPointer<QQuickWindow> window = m_rootWindow ? m_rootWindow() : nullptr;
    QQmlEngine *engine = window ? qmlEngine(window->contentItem()) : nullptr;
    if (!window || !engine)
        throw std::runtime_error("no root view to show the sheet on");

    QQmlComponent component(engine,
                            QUrl(QStringLiteral("qrc:/OrvelId/Billing/InsufficientFundsSheet.qml")));
    // The caller owns the created object, so the deleteLater connections below are what free it.
    // Amounts are converted here, and the sheet receives finished text.
    QObject *sheet = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())},
         {QStringLiteral("requiredAmount"), planckToMicroOrv(info.requiredPlanck)},
         {QStringLiteral("availableAmount"), planckToMicroOrv(info.availablePlanck)}});
    if (!sheet)
        throw std::runtime_error(("sheet not created: " + component.errorString()).toStdString());
    const std::optional<QString> suggested = info.suggestedPackage;
    // The presenter may be destroyed during the wait, so this is tested before any member is read
    // again.
    QPointer<InsufficientFundsSheetPresenter> self(this);
    // Clears the choice left by an earlier sheet, which would otherwise open the wallet after a
    // plain close.
    m_topUpChosen = false;
    // The sheet's signals are declared in QML and have no C++ member to point to, hence the
    // string-based connects.
    connect(sheet, SIGNAL(topUpChosen()), this, SLOT(onTopUpChosen()));
    // The wait ends when the sheet is gone: closed by the user, or with its window.
    connect(sheet, SIGNAL(closed()), sheet, SLOT(deleteLater()));
    connect(window, &QObject::destroyed, sheet, &QObject::deleteLater);
    // Connected before open, so even a sheet that closes at once is noticed.
    connect(sheet, &QObject::destroyed, this, &InsufficientFundsSheetPresenter::sheetClosed);
    QMetaObject::invokeMethod(sheet, "open");
    co_await qCoro(this, &InsufficientFundsSheetPresenter::sheetClosed);
    // Navigation waits until the sheet is gone, so the wallet opens above the screen below.
    if (self && m_topUpChosen && m_pushLocation)
        m_pushLocation(walletLocation(suggested));
}

} // namespace orvel
