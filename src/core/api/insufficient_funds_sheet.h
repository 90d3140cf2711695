#pragma once

#include "core/api/billing_paywall_interceptor.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QQuickWindow;

namespace orvel {

// A stand-in for the wallet's insufficient-funds sheet until billing brings its own: a modal
// popup over the root window with the available and the required amount and a close button.
class PlaceholderInsufficientFundsPresenter final : public QObject,
                                                    public InsufficientFundsPresenter
{
    Q_OBJECT
public:
    // `rootWindow` answers the window the sheet goes on (null while there is none).
    explicit PlaceholderInsufficientFundsPresenter(std::function<QQuickWindow *()> rootWindow,
                                                   QObject *parent = nullptr);

    bool canShow() const override;
    QCoro::Task<> showAndWait(InsufficientFundsInfo info) override;

    // "2500000" planck → "2.5" (micro-units); other texts are shown as they are.
    static QString planckToMicro(const QString &planck);

signals:
    void sheetClosed();

private:
    std::function<QQuickWindow *()> m_rootWindow;
};

} // namespace orvel
