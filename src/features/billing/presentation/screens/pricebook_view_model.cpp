/*
 * Loads the price book by a coroutine and publishes the outcome as a status, an error text and
 * rows. Each retry takes a new request number, and an answer is used only if its number is still
 * the current one. Rows are set before the status that shows them.
 */
#include "pricebook_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/utils/run_detached.h"
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

PricebookViewModel::PricebookViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_repository(deps.repository), m_items(new PricebookListModel(this))
{
    retry();
}

void PricebookViewModel::retry()
{
    // If request 1 is still waiting when a retry makes the number 2, the answer to 1 no longer
    // matches and is dropped, whether it succeeded or failed.
    const quint64 request = ++m_request;
    m_status = Waiting;
    m_errorText.clear();
    emit changed();
    if (!m_repository) {
        finish(Unavailable, {});
        return;
    }
    runDetached(fetch(request), QStringLiteral("PricebookViewModel"));
}

QCoro::Task<> PricebookViewModel::fetch(quint64 request)
{
    // The screen can be destroyed during the await, so `self` must be tested before any member is
    // read after it.
    QPointer<PricebookViewModel> self(this);
    BillingRepository *repository = m_repository;
    QList<PricebookItemEntity> items;
    QString failure;
    // Kept apart from the text, since a failure's text may be empty.
    bool failed = false;
    try {
        items = co_await repository->getPricebook();
    } catch (const ApiException &e) {
        failed = true;
        // The service's key or text; one without a message says what failed, never a body.
        failure = e.message().isEmpty()
                      ? e.toString()
                      : resolveErrorMessage(Localization::instance().current(), e.message());
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    // A request replaced by "Retry" or a screen gone shows nothing.
    if (!self || request != m_request)
        co_return;
    if (failed) {
        finish(Failed, failure);
        co_return;
    }
    m_items->setItems(items);
    finish(items.isEmpty() ? Unavailable : Shown, {});
}

void PricebookViewModel::finish(Status status, const QString &errorText)
{
    m_status = status;
    m_errorText = errorText;
    emit changed();
}

} // namespace orvel
