#pragma once

#include "contact_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxWatcher;
class Clock;
class IContactsRepository;

// True when a sent request may be sent again: at least 24 whole hours since it was last sent.
// A request without a time never may.
bool contactCanResend(const std::optional<IsoDateTime> &requestSentAt, const QDateTime &now);
// The search: the name or the username contains the query, ignoring case. An empty query
// (after trimming) keeps everyone.
bool contactMatches(const ContactItemEntity &contact, const QString &query);
// "/dashboard/voice" with the room, the conversation and the callee, every value encoded.
QString contactCallLocation(const ContactItemEntity &contact, const QString &roomName);

// The state of the contacts screen: the stored list at once, the refreshed one when it
// arrives, the search, and the tiles' actions. The loading flag clears with the first list,
// whether or not the service answers.
class ContactsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the contacts route")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY queryChanged)
    Q_PROPERTY(orvel::ContactListModel *contacts READ contacts CONSTANT)
public:
    struct Deps
    {
        Clock *clock = nullptr;
        // Opens a location and completes when that screen is closed.
        std::function<QCoro::Task<>(QString)> pushAndWait;
        std::function<void(QString)> push;
        // POST "/voice/rooms" with the body; the answer.
        std::function<QCoro::Task<Json>(Json)> createRoom;
        std::function<void(QString conversationId, QString roomName)> sendCallInvite;
    };

    // Starts watching the store and a refresh that nobody waits for.
    explicit ContactsViewModel(IContactsRepository &repository, QObject *parent = nullptr);
    ContactsViewModel(IContactsRepository &repository, Deps deps, QObject *parent = nullptr);
    ~ContactsViewModel() override;

    bool loading() const { return m_loading; }
    // A refresh started here is running.
    bool refreshing() const { return m_refreshing > 0; }
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    // Nothing to show (after the search).
    bool empty() const { return m_contacts->rowCount() == 0; }
    ContactListModel *contacts() const { return m_contacts; }

    // The screen's reload: a refresh, awaited.
    Q_INVOKABLE void reload();
    QCoro::Task<> reloadTask();

    Q_INVOKABLE void accept(const QString &userId);
    Q_INVOKABLE void decline(const QString &userId);
    Q_INVOKABLE void resend(const QString &userId);
    Q_INVOKABLE void message(const QString &userId);
    Q_INVOKABLE void call(const QString &userId);
    Q_INVOKABLE void openProfile(const QString &userId);
    Q_INVOKABLE void findPeople(); // the contact requests screen
    Q_INVOKABLE void addContact(); // the user search

    QCoro::Task<> answerTask(QString userId, bool accept);
    QCoro::Task<> resendTask(QString userId);
    QCoro::Task<> callTask(QString userId);

signals:
    void loadingChanged();
    void refreshingChanged();
    void queryChanged();
    void notice(const QString &text, bool error);

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> openAndReload(QString location);
    std::optional<ContactItemEntity> find(const QString &userId) const;
    void show();

    IContactsRepository &m_repository;
    Deps m_deps;
    ContactListModel *m_contacts;
    std::unique_ptr<BoxWatcher> m_watcher;
    QList<ContactItemEntity> m_all;
    QString m_query;
    bool m_loading = true;
    int m_refreshing = 0;
};

} // namespace orvel
