#pragma once

#include "contact_list_model.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxWatcher;
class IContactsRepository;

// The state of the contacts screen: the stored list at once, the refreshed one when it
// arrives. The loading flag clears with the first list, whether or not the service answers.
class ContactsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(ContactListModel *contacts READ contacts CONSTANT)
public:
    // Starts watching the store and a refresh that nobody waits for.
    explicit ContactsViewModel(IContactsRepository &repository, QObject *parent = nullptr);
    ~ContactsViewModel() override;

    bool loading() const { return m_loading; }
    // A refresh started here is running.
    bool refreshing() const { return m_refreshing > 0; }
    ContactListModel *contacts() const { return m_contacts; }

    // The screen's reload: a refresh, awaited.
    Q_INVOKABLE void reload();
    QCoro::Task<> reloadTask();

signals:
    void loadingChanged();
    void refreshingChanged();

private:
    QCoro::Task<> runRefresh();

    IContactsRepository &m_repository;
    ContactListModel *m_contacts;
    std::unique_ptr<BoxWatcher> m_watcher;
    bool m_loading = true;
    int m_refreshing = 0;
};

} // namespace orvel
