/*
 * Shows the state of a transactions holder as a status, an error text and list rows. Status and
 * error are read from the holder at each call, while the rows change just when a loaded state
 * arrives.
 */
#include "transactions_view_model.h"

#include "core/api/error_texts.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "l10n/localization.h"

namespace orvel {

TransactionsViewModel::TransactionsViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_bloc(std::move(deps.transactions)), m_rows(new TransactionListModel(0, this))
{
    // Connected before the load is added, so that no state it leads to is missed.
    connect(m_bloc.get(), &TransactionsBloc::stateChanged, this, &TransactionsViewModel::onState);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &TransactionsViewModel::changed);
    m_bloc->add(LoadTransactions{});
}

TransactionsViewModel::~TransactionsViewModel()
{
    m_bloc->close();
    // The holder is destroyed after this body, when onState could no longer run on a whole object.
    disconnect(m_bloc.get(), nullptr, this, nullptr);
}

TransactionsViewModel::Status TransactionsViewModel::status() const
{
    const TransactionsState &s = m_bloc->state();
    if (const auto *loaded = std::get_if<TransactionsLoaded>(&s))
        return loaded->transactions.isEmpty() ? Empty : Shown;
    if (std::holds_alternative<TransactionsError>(s))
        return Failed;
    return Waiting;
}

QString TransactionsViewModel::errorText() const
{
    const auto *error = std::get_if<TransactionsError>(&m_bloc->state());
    return error ? resolveErrorMessage(Localization::instance().current(), error->message)
                 : QString();
}

void TransactionsViewModel::reload()
{
    m_bloc->add(LoadTransactions{});
}

void TransactionsViewModel::onState()
{
    // Other states leave the earlier rows in place. Rows go in before `changed`, so a view that
    // turns to Shown finds them.
    if (const auto *loaded = std::get_if<TransactionsLoaded>(&m_bloc->state()))
        m_rows->setTransactions(loaded->transactions);
    emit changed();
}

} // namespace orvel
