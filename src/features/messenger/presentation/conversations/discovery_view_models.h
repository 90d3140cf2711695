#pragma once

#include "core/utils/clock.h"
#include "features/messenger/presentation/conversations/conversations_environment.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace orvel {

// The new-chat sheet of the list: its contacts (direct conversations, archived ones too,
// taken once when it opens), its entries and the new channel.
class NewChatSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
    Q_PROPERTY(QVariantList contacts READ contacts CONSTANT)
    Q_PROPERTY(bool hasContacts READ hasContacts CONSTANT)
    Q_PROPERTY(double initialHeight READ initialHeight CONSTANT)
    Q_PROPERTY(double maxHeight READ maxHeight CONSTANT)
public:
    explicit NewChatSheetModel(const ConversationsEnvironment &env, QObject *parent = nullptr);

    QVariantList contacts() const { return m_contacts; }
    bool hasContacts() const { return !m_contacts.isEmpty(); }
    // Fractions of the window height.
    double initialHeight() const { return hasContacts() ? 0.6 : 0.3; }
    double maxHeight() const { return 0.85; }

    Q_INVOKABLE void openUserSearch();
    Q_INVOKABLE void openCreateGroup();
    Q_INVOKABLE void openChannelDirectory();
    Q_INVOKABLE void openContact(const QString &conversationId);

private:
    ConversationsEnvironment m_env;
    QVariantList m_contacts;
};

// Creating a channel from the new-channel dialog: POST, then the list reloads.
class NewChannelCreator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
public:
    explicit NewChannelCreator(const ConversationsEnvironment &env, QObject *parent = nullptr);

    // False (the dialog stays open) for a name of white space only; else the request starts.
    Q_INVOKABLE bool create(const QString &name, const QString &description);

signals:
    // The creation failed; the view shows `text` while the list is on screen.
    void failed(const QString &text);

private:
    QCoro::Task<> run(QString name, QString description);

    ConversationsEnvironment m_env;
};

// The contact requests page: search by exact nickname or e-mail, incoming and sent requests.
class ContactRequestsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(SearchBody searchBody READ searchBody NOTIFY changed)
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)
    Q_PROPERTY(QVariantList incoming READ incoming NOTIFY changed)
    Q_PROPERTY(QVariantList sent READ sent NOTIFY changed)
public:
    static constexpr qint64 kBusyMs = 500;
    enum SearchBody { Spinner, Help, NoUsers, Hits };
    Q_ENUM(SearchBody)
    // A hit's subtitle: the nickname and e-mail, "Request sent", or the cooldown.
    enum HitSubtitle { Contact, Sent, Cooldown };
    Q_ENUM(HitSubtitle)
    enum StatusTone { Secondary, Accepted, Rejected };
    Q_ENUM(StatusTone)

    ContactRequestsViewModel(ConversationsEnvironment env, int initialTab,
                             QObject *parent = nullptr);
    ~ContactRequestsViewModel() override;

    int tab() const { return m_tab; }
    void setTab(int tab);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool searching() const { return m_searching; }
    SearchBody searchBody() const;
    QVariantList hits() const;
    QVariantList incoming() const;
    QVariantList sent() const;

    // Set-up: loads both request lists.
    Q_INVOKABLE void start();
    // Enter or the search button.
    Q_INVOKABLE void search();
    Q_INVOKABLE void sendRequest(const QString &userId);
    Q_INVOKABLE void accept(const QString &requestId);
    Q_INVOKABLE void reject(const QString &requestId);
    Q_INVOKABLE void openProfile(const QString &userId);

signals:
    void tabChanged();
    void searchTextChanged();
    void searchingChanged();
    void changed();
    void snack(const QString &text, bool isError);

private:
    const MessengerState &state() const;
    void onState();

    ConversationsEnvironment m_env;
    int m_tab = 0;
    QString m_searchText;
    bool m_searching = false;
    std::unique_ptr<ClockTimer> m_busy;
    std::unique_ptr<ClockTimer> m_tick; // the cooldown texts count down
    std::optional<QString> m_lastSent;
    std::optional<QString> m_lastError;
};

// The user search: typing searches after a pause; a tap offers a contact request.
class UserSearchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)
public:
    static constexpr qint64 kDebounceMs = 300;
    enum Body { Spinner, NoUsers, Hits };
    Q_ENUM(Body)

    explicit UserSearchViewModel(ConversationsEnvironment env, QObject *parent = nullptr);
    ~UserSearchViewModel() override;

    QString text() const { return m_text; }
    Body body() const;
    QVariantList hits() const;

    Q_INVOKABLE void edit(const QString &text);
    // A person already in a direct conversation with the user: that conversation takes this
    // page's place and true is returned; nobody is asked and no request is sent.
    Q_INVOKABLE bool openIfContact(const QString &userId);
    // "Request sent" is said once the service has taken the request, never before.
    Q_INVOKABLE void sendRequest(const QString &userId);

signals:
    void textChanged();
    void changed();
    void snack(const QString &text, bool isError);

private:
    const MessengerState &state() const;
    void onState();

    ConversationsEnvironment m_env;
    QString m_text;
    std::unique_ptr<ClockTimer> m_debounce;
    std::optional<QString> m_lastConversation;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastSent;
    std::optional<QString> m_awaitedRequest;
};

// Creating a group: participants first, then the name.
class CreateGroupViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    Q_PROPERTY(bool nameStep READ nameStep NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
public:
    explicit CreateGroupViewModel(ConversationsEnvironment env, QObject *parent = nullptr);

    QString searchText() const { return m_searchText; }
    QVariantList hits() const;
    bool showsNoResults() const;
    QVariantList chips() const;
    int selectedCount() const { return int(m_selected.size()); }
    QString nextLabel() const;
    bool nameStep() const { return m_nameStep; }
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString &name);
    bool canCreate() const { return !m_groupName.trimmed().isEmpty(); }
    bool isLoading() const { return state().isLoading; }
    // The ids chosen, in choice order.
    QStringList selectedIds() const;

    Q_INVOKABLE void edit(const QString &text);
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void goToNameStep();
    Q_INVOKABLE void create();

signals:
    void searchTextChanged();
    void changed();

private:
    const MessengerState &state() const;
    void onState();

    ConversationsEnvironment m_env;
    QString m_searchText;
    QList<UserSearchEntity> m_selected;
    bool m_nameStep = false;
    QString m_groupName;
    // A creation sent and not yet ended, and whether the holder was seen busy with it.
    bool m_creating = false;
    bool m_sawLoading = false;
    std::optional<QString> m_creatingFor; // the account it was sent for
    std::optional<QString> m_lastConversation;
};

// Adding people to a group: search hits minus the members, ticked ids kept across searches.
class AddGroupMembersViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
public:
    AddGroupMembersViewModel(ConversationsEnvironment env, QString conversationId,
                             QObject *parent = nullptr);

    QVariantList candidates() const;
    int selectedCount() const { return int(m_selected.size()); }
    QStringList selectedIds() const { return m_selected; }

    Q_INVOKABLE void edit(const QString &text);
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void add();

signals:
    void changed();

private:
    const MessengerState &state() const;

    ConversationsEnvironment m_env;
    QString m_conversationId;
    QStringList m_selected;
};

// The profile page of a user, or none when the id cannot be one path segment.
std::optional<QString> userProfileLocation(const QString &userId);

} // namespace orvel
