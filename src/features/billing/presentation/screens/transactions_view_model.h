#pragma once

#include "features/billing/presentation/screens/billing_list_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace orvel {

class TransactionsBloc;

// The operations screen over its own transactions holder: loads at once, closes it when it
// goes.
class TransactionsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the operations route")
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(orvel::TransactionListModel *transactions READ transactions CONSTANT)
public:
    enum Status {
        Waiting, // a spinner
        Failed,  // the error view with "Retry"
        Empty,   // "No operations yet"
        Shown,   // the rows
    };
    Q_ENUM(Status)

    struct Deps
    {
        std::unique_ptr<TransactionsBloc> transactions;
    };

    explicit TransactionsViewModel(Deps deps, QObject *parent = nullptr);
    ~TransactionsViewModel() override;

    Status status() const;
    QString errorText() const;
    TransactionListModel *transactions() const { return m_rows; }
    TransactionsBloc &bloc() const { return *m_bloc; }

    // Pull to refresh and "Retry".
    Q_INVOKABLE void reload();

signals:
    void changed();

private:
    void onState();

    std::unique_ptr<TransactionsBloc> m_bloc;
    TransactionListModel *m_rows;
};

} // namespace orvel
