#pragma once

#include "features/mail/domain/mail_entities.h"

#include <QObject>
#include <functional>
#include <variant>

namespace orvel {

// What the inbox shows.
struct MailState
{
    std::optional<MailAccountEntity> account;
    std::vector<MailListItemEntity> items;
    std::vector<MailFolderEntity> folders;
    QString currentFolder = kMailInbox;
    qint64 unread = 0;
    std::optional<qint64> nextCursor;
    bool isLoading = false;
    bool isLoadingMore = false;
    bool noAccount = false;
    std::optional<QString> error;

    bool operator==(const MailState &) const = default;

    // Setters on a copy: `state.copy().withItems(...).withLoading(false)`. Only clearCursor()
    // and clearError() make an optional field absent again.
    MailState copy() const { return *this; }
    MailState &withAccount(MailAccountEntity v) { account = std::move(v); return *this; }
    MailState &withItems(std::vector<MailListItemEntity> v) { items = std::move(v); return *this; }
    MailState &withFolders(std::vector<MailFolderEntity> v) { folders = std::move(v); return *this; }
    MailState &withCurrentFolder(QString v) { currentFolder = std::move(v); return *this; }
    MailState &withUnread(qint64 v) { unread = v; return *this; }
    MailState &withCursor(std::optional<qint64> v)
    {
        if (v)
            nextCursor = v;
        else
            nextCursor.reset();
        return *this;
    }
    MailState &withLoading(bool v) { isLoading = v; return *this; }
    MailState &withLoadingMore(bool v) { isLoadingMore = v; return *this; }
    MailState &withNoAccount(bool v) { noAccount = v; return *this; }
    MailState &withError(QString v) { error = std::move(v); return *this; }
    MailState &clearCursor() { nextCursor.reset(); return *this; }
    MailState &clearError() { error.reset(); return *this; }
};

struct MailInboxRequested
{
    bool operator==(const MailInboxRequested &) const = default;
};
struct MailLoadMoreRequested
{
    bool operator==(const MailLoadMoreRequested &) const = default;
};
struct MailMarkSeenRequested
{
    qint64 uid = 0;
    bool seen = true;
    bool operator==(const MailMarkSeenRequested &) const = default;
};
struct MailDeleteRequested
{
    qint64 uid = 0;
    bool operator==(const MailDeleteRequested &) const = default;
};
struct MailFolderSelected
{
    QString path;
    bool operator==(const MailFolderSelected &) const = default;
};
struct MailMessageMoved
{
    qint64 uid = 0;
    QString targetPath;
    bool operator==(const MailMessageMoved &) const = default;
};
struct MailFolderCreated
{
    QString name;
    bool operator==(const MailFolderCreated &) const = default;
};
struct MailFolderDeleted
{
    QString path;
    bool operator==(const MailFolderDeleted &) const = default;
};
using MailEvent = std::variant<MailInboxRequested, MailLoadMoreRequested, MailMarkSeenRequested,
                               MailDeleteRequested, MailFolderSelected, MailMessageMoved,
                               MailFolderCreated, MailFolderDeleted>;

// The `unseen` of the first folder whose role is "inbox", else 0.
qint64 mailInboxUnseen(const std::vector<MailFolderEntity> &folders);

// The inbox's state holder. Handlers run side by side: each reads the state afresh after every
// wait, and a list that arrives for a folder no longer current is dropped.
class MailBloc : public QObject
{
    Q_OBJECT
public:
    explicit MailBloc(IMailRepository &repository, QObject *parent = nullptr);
    ~MailBloc() override;

    void add(MailEvent event);
    const MailState &state() const { return m_state; }

signals:
    void stateChanged();

private:
    QCoro::Task<> fullLoad();
    QCoro::Task<> loadMore();
    QCoro::Task<> markSeen(qint64 uid, bool seen);
    QCoro::Task<> removeItem(qint64 uid, std::optional<QString> moveTarget);
    QCoro::Task<> selectFolder(QString path);
    QCoro::Task<> createFolder(QString name);
    QCoro::Task<> deleteFolder(QString path);
    // Runs a change of the folder list (a folder made or removed), then shows the list the
    // service holds after it; a failure is shown. The folder `removed` gives way to the inbox
    // when it was open.
    QCoro::Task<> changeFolders(std::function<QCoro::Task<>()> change, QString removed = {});
    void emitState(MailState state);

    IMailRepository &m_repository;
    MailState m_state;
};

} // namespace orvel
