#include "contacts_view_model.h"

#include "contact_list_model.h"
#include "core/utils/run_detached.h"

#include <QPointer>
#include "features/contacts/repository/contacts_repository.h"

namespace orvel {

ContactsViewModel::ContactsViewModel(IContactsRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository), m_contacts(new ContactListModel(this))
{
    auto watcher = m_repository.watchAll();
    ListWatcher<ContactItemEntity> *raw = watcher.get();
    connect(raw, &BoxWatcher::updated, this, [this, raw] {
        m_contacts->setContacts(raw->value());
        if (m_loading) {
            m_loading = false;
            emit loadingChanged();
        }
    });
    m_watcher = std::move(watcher);
    runDetached(runRefresh(), QStringLiteral("[Contacts] refresh"));
}

ContactsViewModel::~ContactsViewModel() = default;

void ContactsViewModel::reload()
{
    runDetached(reloadTask(), QStringLiteral("[Contacts] reload"));
}

QCoro::Task<> ContactsViewModel::reloadTask()
{
    co_await runRefresh();
}

QCoro::Task<> ContactsViewModel::runRefresh()
{
    QPointer<ContactsViewModel> self(this);
    if (++m_refreshing == 1)
        emit refreshingChanged();
    // The repository outlives the screen; only this object may be gone afterwards.
    IContactsRepository &repository = m_repository;
    co_await repository.refresh();
    if (!self)
        co_return;
    if (--m_refreshing == 0)
        emit refreshingChanged();
}

} // namespace orvel
