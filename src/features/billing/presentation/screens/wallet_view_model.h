#pragma once

#include "features/billing/presentation/screens/billing_list_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class BalanceBloc;
class PackagesBloc;

// The wallet screen: its own balance and packages holders (never the shell's balance), the
// rows drawn from them and the notices of a purchase. Loads both at once; closes both when it
// goes.
class WalletViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the wallet route")
    Q_PROPERTY(BalanceStatus balanceStatus READ balanceStatus NOTIFY balanceChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceChanged)
    Q_PROPERTY(QString balanceError READ balanceError NOTIFY balanceChanged)
    Q_PROPERTY(RecentStatus recentStatus READ recentStatus NOTIFY balanceChanged)
    Q_PROPERTY(PackagesStatus packagesStatus READ packagesStatus NOTIFY packagesChanged)
    Q_PROPERTY(QString packagesError READ packagesError NOTIFY packagesChanged)
    Q_PROPERTY(orvel::PackageListModel *packages READ packages CONSTANT)
    Q_PROPERTY(orvel::TransactionListModel *recent READ recent CONSTANT)
public:
    enum BalanceStatus {
        BalanceWaiting, // "…": nothing read yet, or a read runs
        BalanceShown,   // the balance is there
        BalanceFailed,  // "—" and the error's text
    };
    Q_ENUM(BalanceStatus)
    enum PackagesStatus {
        PackagesWaiting, // a spinner
        PackagesFailed,  // the error's text
        PackagesEmpty,   // "Packages unavailable"
        PackagesShown,   // the rows (also while one is being bought)
    };
    Q_ENUM(PackagesStatus)
    enum RecentStatus {
        RecentUnavailable, // "—": no balance shown
        RecentEmpty,       // "No operations"
        RecentShown,       // the first five operations
    };
    Q_ENUM(RecentStatus)

    // How many operations the wallet lists; the rest are on the operations screen.
    static constexpr int kRecentRows = 5;

    struct Deps
    {
        std::unique_ptr<BalanceBloc> balance;
        std::unique_ptr<PackagesBloc> packages;
        std::optional<QString> preferred; // the package to mark as recommended
        std::function<void(const QString &)> push;
    };

    explicit WalletViewModel(Deps deps, QObject *parent = nullptr);
    ~WalletViewModel() override;

    BalanceStatus balanceStatus() const;
    QString balanceText() const;
    QString balanceError() const;
    RecentStatus recentStatus() const;
    PackagesStatus packagesStatus() const;
    QString packagesError() const;
    PackageListModel *packages() const { return m_packages; }
    TransactionListModel *recent() const { return m_recent; }
    BalanceBloc &balanceBloc() const { return *m_balanceBloc; }
    PackagesBloc &packagesBloc() const { return *m_packagesBloc; }

    // Pull to refresh: reads the balance and the packages again.
    Q_INVOKABLE void refresh();
    // A buy button; nothing while any purchase runs.
    Q_INVOKABLE void buy(const QString &packageId);
    Q_INVOKABLE void openAllOperations();

signals:
    void balanceChanged();
    void packagesChanged();
    // A purchase's outcome for the notice bar.
    void notice(const QString &text, bool isError);

private:
    void onBalance();
    void onPackages();

    std::unique_ptr<BalanceBloc> m_balanceBloc;
    std::unique_ptr<PackagesBloc> m_packagesBloc;
    std::function<void(const QString &)> m_push;
    PackageListModel *m_packages;
    TransactionListModel *m_recent;
};

} // namespace orvel
