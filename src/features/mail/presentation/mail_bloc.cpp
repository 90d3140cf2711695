/*
 * Holds what the inbox shows and turns events into service calls. add() starts one detached
 * coroutine per event; each builds a changed copy of m_state and hands it to emitState(), which
 * stores it and signals. Several may be waiting at once, so they remember the folder they began
 * with and compare it with currentFolder before putting rows into the list. Seen marks and
 * removals show before the service has answered, and only a failed removal is undone. A QPointer
 * tells a coroutine whether the object still exists after a wait.
 */
#include "features/mail/presentation/mail_bloc.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "core/utils/exception_text.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

namespace orvel {

namespace {

} // namespace

qint64 mailInboxUnseen(const std::vector<MailFolderEntity> &folders)
{
    const auto it = std::find_if(folders.begin(), folders.end(),
                                 [](const MailFolderEntity &f) { return f.role == u"inbox"; });
    return it == folders.end() ? 0 : it->unseen;
}

// Only a reference is kept, so the repository must outlive this object. Nothing is loaded until a
// MailInboxRequested or another event arrives.
MailBloc::MailBloc(IMailRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

MailBloc::~MailBloc() = default;

// The one place that replaces m_state. An equal state gives no signal, so handlers may emit
// without checking whether anything changed.
void MailBloc::emitState(MailState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void MailBloc::add(MailEvent event)
{
    const QString tag = QStringLiteral("MailBloc");
    // The handlers take their arguments by value: the event dies with this call, while the
    // coroutines go on. An event type added to MailEvent needs a branch here, as an unmatched one
    // is ignored without a compile error.
    std::visit(
        [&](auto &&e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, MailInboxRequested>)
                runDetached(fullLoad(), tag);
            else if constexpr (std::is_same_v<E, MailLoadMoreRequested>)
                runDetached(loadMore(), tag);
            else if constexpr (std::is_same_v<E, MailMarkSeenRequested>)
                runDetached(markSeen(e.uid, e.seen), tag);
            else if constexpr (std::is_same_v<E, MailDeleteRequested>)
                runDetached(removeItem(e.uid, std::nullopt), tag);
            else if constexpr (std::is_same_v<E, MailMessageMoved>)
                runDetached(removeItem(e.uid, e.targetPath), tag);
            else if constexpr (std::is_same_v<E, MailFolderSelected>)
                runDetached(selectFolder(e.path), tag);
            else if constexpr (std::is_same_v<E, MailFolderCreated>)
                runDetached(createFolder(e.name), tag);
            else if constexpr (std::is_same_v<E, MailFolderDeleted>)
                runDetached(deleteFolder(e.path), tag);
        },
        event);
}

QCoro::Task<> MailBloc::fullLoad()
{
    QPointer<MailBloc> self(this);
    emitState(m_state.copy().withLoading(true).withNoAccount(false).clearError());
    // Remembered before the first wait, as selectFolder() may change currentFolder while the
    // replies are under way.
    const QString folder = m_state.currentFolder;
    MailAccountEntity account;
    MailPage page;
    bool accountKnown = false;
    try {
        account = co_await m_repository.getAccount();
        if (!self)
            co_return;
        accountKnown = true;
        page = co_await m_repository.getMessages(std::nullopt, folder);
        if (!self)
            co_return;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        MailState next = m_state.copy().withLoading(false);
        // Only the mailbox look-up tells that there is none; a failed list is an error.
        if (!accountKnown && isMailAccountMissing(e))
            next.withNoAccount(true);
        else if (const auto *api = dynamic_cast<const ApiException *>(&e))
            next.withError(api->message());
        else
            next.withError(exceptionText(e));
        emitState(std::move(next));
        co_return;
    }
    std::vector<MailFolderEntity> folders = m_state.folders;
    qint64 unread = m_state.unread;
    // The folder list is secondary: when it fails, the account and messages already fetched are
    // still shown and the failure is only logged.
    try {
        folders = co_await m_repository.getFolders();
        if (!self)
            co_return;
        unread = mailInboxUnseen(folders);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qDebug().noquote() << "[MailBloc] getFolders failed: " + exceptionText(e);
        // Read again instead of kept from before the wait, since changeFolders() may have stored a
        // newer list meanwhile.
        folders = m_state.folders;
        unread = m_state.unread;
    }
    MailState next = m_state.copy().withAccount(std::move(account)).withFolders(std::move(folders))
                         .withUnread(unread);
    // If another folder was opened during the waits, the page is dropped and the loading flag is
    // left to selectFolder(), which set it for its own request. Account, folders and unread count
    // do not depend on the open folder and are stored either way.
    if (m_state.currentFolder == folder)
        next.withItems(std::move(page.items)).withCursor(page.nextCursor).withLoading(false);
    emitState(std::move(next));
}

QCoro::Task<> MailBloc::loadMore()
{
    // Without a cursor there is no further page to ask for. While a first page loads the list is
    // about to be replaced, and a second request with the same cursor would append the same rows
    // twice.
    if (m_state.isLoading || !m_state.nextCursor || m_state.isLoadingMore)
        co_return;
    QPointer<MailBloc> self(this);
    const QString folder = m_state.currentFolder;
    const std::optional<qint64> cursor = m_state.nextCursor;
    emitState(m_state.copy().withLoadingMore(true));
    try {
        MailPage page;
        page = co_await m_repository.getMessages(cursor, folder);
        if (!self)
            co_return;
        if (m_state.currentFolder != folder) {
            // A page of a folder left meanwhile must not join the new folder's list.
            emitState(m_state.copy().withLoadingMore(false));
            co_return;
        }
        // Taken from the state after the wait, so a seen mark or a removal made meanwhile is kept.
        std::vector<MailListItemEntity> items = m_state.items;
        items.insert(items.end(), std::make_move_iterator(page.items.begin()),
                     std::make_move_iterator(page.items.end()));
        emitState(m_state.copy().withItems(std::move(items)).withCursor(page.nextCursor)
                      .withLoadingMore(false));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        MailState next = m_state.copy().withLoadingMore(false);
        // An error about a folder already left is not shown, but the flag is cleared in both
        // cases, or loadMore() would refuse to run again.
        if (m_state.currentFolder == folder)
            next.withError(exceptionText(e));
        emitState(std::move(next));
    }
}

// Changes the row first and then tells the service. A uid that is not in the list leaves the rows
// alone, yet the service is still told.
QCoro::Task<> MailBloc::markSeen(qint64 uid, bool seen)
{
    QPointer<MailBloc> self(this);
    std::vector<MailListItemEntity> items = m_state.items;
    for (MailListItemEntity &item : items) {
        if (item.uid == uid)
            item = item.copyWith(seen);
    }
    emitState(m_state.copy().withItems(std::move(items)));
    try {
        co_await m_repository.setSeen(uid, seen, m_state.currentFolder);
    } catch (const std::exception &) {
        // The row stays shown as read; the next load tells the truth.
    }
}

// Serves both deleting and moving: with a moveTarget the message is moved there, without one it is
// deleted. The row goes at once and returns if the service refuses.
QCoro::Task<> MailBloc::removeItem(qint64 uid, std::optional<QString> moveTarget)
{
    QPointer<MailBloc> self(this);
    std::vector<MailListItemEntity> items = m_state.items;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [uid](const MailListItemEntity &i) { return i.uid == uid; });
    // A row already taken out, as by a second delete of the same message, ends here without a
    // service call.
    if (it == items.end())
        co_return;
    const MailListItemEntity removed = *it;
    const qsizetype index = it - items.begin();
    items.erase(it);
    emitState(m_state.copy().withItems(std::move(items)));
    const QString folder = m_state.currentFolder;
    try {
        if (moveTarget)
            co_await m_repository.moveMessage(uid, folder, *moveTarget);
        else
            co_await m_repository.deleteMessage(uid, folder);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        std::vector<MailListItemEntity> now = m_state.items;
        // Back into the folder's list only while that folder is still shown.
        if (m_state.currentFolder == folder) {
            // The list may have shrunk during the wait: a row removed from index 5 goes to the
            // end, at 3, when only three rows are left.
            const qsizetype at = std::clamp<qsizetype>(index, 0, qsizetype(now.size()));
            now.insert(now.begin() + at, removed);
        }
        emitState(m_state.copy().withItems(std::move(now)).withError(exceptionText(e)));
    }
}

QCoro::Task<> MailBloc::selectFolder(QString path)
{
    QPointer<MailBloc> self(this);
    // The folder is switched and the list emptied before the request. Old rows thus never stand
    // under the new folder, the old cursor cannot be used for it, and replies for the previous
    // folder can be recognised as late.
    emitState(m_state.copy().withCurrentFolder(path).withItems({}).clearCursor().withLoading(true)
                  .clearError());
    try {
        MailPage page;
        page = co_await m_repository.getMessages(std::nullopt, path);
        // After a quick change from A to B the reply for A stops here and leaves the loading flag
        // alone; the request for B clears it.
        if (!self || m_state.currentFolder != path)
            co_return;
        emitState(m_state.copy().withItems(std::move(page.items)).withCursor(page.nextCursor)
                      .withLoading(false));
    } catch (const std::exception &e) {
        if (!self || m_state.currentFolder != path)
            co_return;
        emitState(m_state.copy().withError(exceptionText(e)).withLoading(false));
    }
}

QCoro::Task<> MailBloc::createFolder(QString name)
{
    // The name is copied into the closure, which changeFolders() holds by value in its coroutine,
    // so it lasts until the call has finished.
    return changeFolders([this, name] { return m_repository.createFolder(name); });
}

QCoro::Task<> MailBloc::deleteFolder(QString path)
{
    return changeFolders([this, path] { return m_repository.deleteFolder(path); }, path);
}

QCoro::Task<> MailBloc::changeFolders(std::function<QCoro::Task<>()> change, QString removed)
{
    QPointer<MailBloc> self(this);
    try {
        // The list is asked for only after the change is complete, so that it can include it. An
        // exception from either call ends in the same error display.
        co_await change();
        if (!self)
            co_return;
        std::vector<MailFolderEntity> folders;
        folders = co_await m_repository.getFolders();
        if (!self)
            co_return;
        const qint64 unread = mailInboxUnseen(folders);
        emitState(m_state.copy().withFolders(std::move(folders)).withUnread(unread));
        // The new folder list is stored first, then the inbox is opened through the usual event.
        // createFolder() passes no path, so `removed` is empty and the open folder stays.
        if (!removed.isEmpty() && m_state.currentFolder == removed)
            add(MailFolderSelected{kMailInbox});
    } catch (const std::exception &e) {
        if (self)
            emitState(m_state.copy().withError(exceptionText(e)));
    }
}

} // namespace orvel
