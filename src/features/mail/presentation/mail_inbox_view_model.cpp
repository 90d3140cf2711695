/*
 * Turns the state of a MailBloc into what the inbox shows, and the user's actions into events for
 * that bloc. The getters read the bloc's state afresh on each call; only the rows are kept apart,
 * in a list model that sync() refills on every state change before changed() goes out. Navigation
 * runs through the push and go callbacks, and a missing one makes the action do nothing there.
 * Opening a message depends on the current folder: drafts lead to compose, others to the reading
 * screen.
 */
#include "features/mail/presentation/mail_inbox_view_model.h"

#include "core/models/minute_tick.h"
#include "core/utils/clock.h"
#include "core/utils/url_path.h"
#include "l10n/localization.h"

namespace orvel {

QString mailTileDate(const IsoDateTime &date, const QDateTime &nowLocal)
{
    const QDateTime shown = date.toQDateTime();
    // Whole dates are compared, year included. On 5 March a message of that day at 09:07 shows
    // "09:07", one of 4 March shows "04.03", and one of 5 March a year earlier shows "05.03".
    if (shown.date() == nowLocal.date())
        return shown.time().toString(QStringLiteral("HH:mm"));
    return shown.date().toString(QStringLiteral("dd.MM"));
}

QString mailFolderChipText(const MailFolderEntity &folder, const AppLocalizations &texts)
{
    QString text = mailFolderDisplayName(folder, texts);
    // Three unread messages add " (3)"; with none the name stands alone.
    if (folder.unseen > 0)
        text += QStringLiteral(" (") + QString::number(folder.unseen) + u')';
    return text;
}

MailListModel::MailListModel(QObject *parent) : KeyedListModel(parent)
{
    // A row's date text depends on the current day, not only on its record: after midnight "09:07"
    // has to become "04.03" although no record changed. Only this role is refreshed.
    connect(&MinuteTick::shared(), &MinuteTick::minutePassed, this,
            [this] { refreshRoles({DateTextRole}); });
}

QVariant MailListModel::roleData(const MailListItemEntity &item, int role) const
{
    switch (role) {
    case UidRole:
        return item.uid;
    case FromRole:
        return item.from;
    case InitialRole:
        return item.from.isEmpty() ? QStringLiteral("?") : item.from.left(1).toUpper();
    case SubjectRole:
        return item.subject;
    case SnippetRole:
        return item.snippet;
    case DateTextRole:
        return mailTileDate(item.date, Clock::instance().nowLocal());
    case SeenRole:
        return item.seen;
    case AttachmentsRole:
        return item.hasAttachments;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailListModel::roleNames() const
{
    // Delegates bind to these names, so a change here must be made in the QML too; FromRole goes
    // out as "sender".
    return {{UidRole, "uid"},           {FromRole, "sender"},       {InitialRole, "initial"},
            {SubjectRole, "subject"},   {SnippetRole, "snippet"},   {DateTextRole, "dateText"},
            {SeenRole, "seen"},         {AttachmentsRole, "hasAttachments"}};
}

MailInboxViewModel::MailInboxViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_messages(new MailListModel(this))
{
    // Connected before the first refresh, so that no state change it causes is missed.
    connect(m_deps.bloc.get(), &MailBloc::stateChanged, this, &MailInboxViewModel::sync);
    // The folder labels are translated when read, so a new language has to make QML read them
    // again.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &MailInboxViewModel::changed);
    refresh();
}

MailInboxViewModel::~MailInboxViewModel() = default;

void MailInboxViewModel::sync()
{
    // The rows are set first, so that a listener of changed() finds them in step with view().
    m_messages->setRecords(m_deps.bloc->state().items);
    emit changed();
}

// The order of the tests decides: a running full load hides everything else, and a missing account
// comes before an error. An error while rows are listed keeps the list on screen.
MailInboxViewModel::View MailInboxViewModel::view() const
{
    const MailState &s = m_deps.bloc->state();
    if (s.isLoading)
        return Loading;
    if (s.noAccount)
        return NoAccount;
    if (s.error && s.items.empty())
        return Failed;
    return s.items.empty() ? Empty : List;
}

QString MailInboxViewModel::address() const
{
    const auto &account = m_deps.bloc->state().account;
    return account ? account->address : QString();
}

QVariantList MailInboxViewModel::folders() const
{
    const AppLocalizations &texts = Localization::instance().current();
    const MailState &s = m_deps.bloc->state();
    QVariantList out;
    for (const MailFolderEntity &f : s.folders) {
        out << QVariantMap{{QStringLiteral("path"), f.path},
                           {QStringLiteral("label"), mailFolderChipText(f, texts)},
                           {QStringLiteral("name"), f.name},
                           {QStringLiteral("icon"), mailFolderIcon(f)},
                           {QStringLiteral("selected"), f.path == s.currentFolder},
                           {QStringLiteral("custom"), f.role == u"custom"}};
    }
    return out;
}

void MailInboxViewModel::refresh()
{
    m_deps.bloc->add(MailInboxRequested{});
}

void MailInboxViewModel::loadMore()
{
    m_deps.bloc->add(MailLoadMoreRequested{});
}

void MailInboxViewModel::selectFolder(const QString &path)
{
    m_deps.bloc->add(MailFolderSelected{path});
}

void MailInboxViewModel::createFolder(const QString &name)
{
    // A name made only of spaces creates nothing.
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        m_deps.bloc->add(MailFolderCreated{trimmed});
}

void MailInboxViewModel::deleteFolder(const QString &path)
{
    m_deps.bloc->add(MailFolderDeleted{path});
}

void MailInboxViewModel::deleteMessage(qint64 uid)
{
    m_deps.bloc->add(MailDeleteRequested{uid});
}

void MailInboxViewModel::openMessage(qint64 uid)
{
    const MailState &s = m_deps.bloc->state();
    // The current folder counts as drafts by its role, not its name. While the folder list is
    // empty the message opens for reading.
    const bool inDrafts = std::any_of(s.folders.begin(), s.folders.end(), [&s](const auto &f) {
        return f.role == u"drafts" && f.path == s.currentFolder;
    });
    if (inDrafts) {
        if (m_deps.push)
            m_deps.push(QStringLiteral("/mail/compose"),
                        QVariantMap{{QStringLiteral("draftUid"), uid},
                                    {QStringLiteral("draftFolder"), s.currentFolder}});
        return;
    }
    // Copied before the event is added, because `s` refers to the bloc's own state, which handling
    // the event may change.
    const QString folder = s.currentFolder;
    m_deps.bloc->add(MailMarkSeenRequested{uid, true});
    // The folder is encoded, since a path may hold characters with a meaning in a query, such as
    // "&". Uid 42 in INBOX gives "/mail/42?folder=INBOX".
    if (m_deps.push)
        m_deps.push(QStringLiteral("/mail/") + QString::number(uid) + QStringLiteral("?folder=")
                        + formQueryComponent(folder),
                    {});
}

void MailInboxViewModel::compose()
{
    if (m_deps.push)
        m_deps.push(QStringLiteral("/mail/compose"), {});
}

void MailInboxViewModel::openAppPasswords()
{
    if (m_deps.push)
        m_deps.push(QStringLiteral("/mail/app-passwords"), {});
}

void MailInboxViewModel::chooseAddress()
{
    if (m_deps.go)
        m_deps.go(QStringLiteral("/mail-setup"));
}

} // namespace orvel
