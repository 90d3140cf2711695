#pragma once

#include "core/api/billing_paywall_interceptor.h"

#include <QObject>
#include <functional>

class QQuickWindow;

namespace orvel {

// Shows InsufficientFundsSheet over the root window and waits until it has closed, whichever
// way. "Top up" closes it and pushes the wallet with the suggested package marked.
class InsufficientFundsSheetPresenter final : public QObject, public InsufficientFundsPresenter
{
    Q_OBJECT
public:
    // `rootWindow` answers the window the sheet goes on (null while there is none);
    // `pushLocation` opens a location above the current screen.
    InsufficientFundsSheetPresenter(std::function<QQuickWindow *()> rootWindow,
                                    std::function<void(const QString &)> pushLocation,
                                    QObject *parent = nullptr);

    bool canShow() const override;
    QCoro::Task<> showAndWait(InsufficientFundsInfo info) override;

    // "/dashboard/billing/wallet?preferred=<id>", the id encoded as a query value; "starter"
    // when the service suggested none.
    static QString walletLocation(const std::optional<QString> &suggestedPackage);

signals:
    void sheetClosed();

private slots:
    void onTopUpChosen() { m_topUpChosen = true; }

private:
    std::function<QQuickWindow *()> m_rootWindow;
    std::function<void(const QString &)> m_pushLocation;
    bool m_topUpChosen = false;
};

} // namespace orvel
