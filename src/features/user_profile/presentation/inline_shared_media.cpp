/*
 * Fills the five shared-content tabs of a profile: media, files, links, call recordings and call
 * summaries. start() launches load() once; it first fetches the three media kinds, publishes them,
 * and then reads the call history for recordings and summaries of the same conversation. Each
 * stage has its own loading flag, which decides whether tabLabels() shows a count, and changed()
 * follows each stage. loaded() comes at the very end, also when requests failed, unless the object
 * was destroyed meanwhile.
 */
#include "features/user_profile/presentation/inline_shared_media.h"
#include "features/shared_media/presentation/shared_media_view_model.h"

#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QDateTime>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace orvel {

namespace {

QueryParams query(const QString &key, const QString &value)
{
    QueryParams q;
    q.append({key, value});
    return q;
}

QueryParams callHistoryQuery()
{
    QueryParams q = query(QStringLiteral("page"), QStringLiteral("0"));
    q.append({QStringLiteral("limit"), QStringLiteral("100")});
    return q;
}

// A missing key and a value that is not a string both give an empty text, so callers need only one
// check.
QString textAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

} // namespace

// Gives the start of a call in local time, or an empty label when the time is missing or cannot be
// parsed. A start of 14:07 marked as UTC reads 16:07 where local time is two hours ahead.
QString callDateLabel(const Json &entry)
{
    const QString text = textAt(entry, "startedAt");
    if (text.isEmpty())
        return {};
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    return at.toLocalTime().toString(QStringLiteral("dd.MM.yy HH:mm"));
}

int RecordingListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent must report zero.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant RecordingListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, which keeps the at() below within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != TileRole)
        return {};
    return QVariant::fromValue<QObject *>(m_tiles.at(index.row()));
}

void RecordingListModel::append(QList<RecordingTile *> tiles)
{
    if (tiles.isEmpty())
        return;
    // Qt wants the first and last new row, both inclusive, before the list changes: with 3 tiles
    // present and 2 added, that is rows 3 to 4. An empty list would give a last row before the
    // first, hence the early return.
    beginInsertRows({}, int(m_tiles.size()), int(m_tiles.size() + tiles.size() - 1));
    // The tiles arrive without a parent; from here the model owns them and deletes them with
    // itself.
    for (RecordingTile *t : tiles)
        t->setParent(this);
    m_tiles.append(tiles);
    endInsertRows();
}

int SummaryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SummaryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case ShortTextRole:
        return shortened(r.text, 60);
    case FullTextRole:
        return r.text;
    case DateLabelRole:
        return r.dateLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> SummaryListModel::roleNames() const
{
    return {{ShortTextRole, "shortText"}, {FullTextRole, "fullText"}, {DateLabelRole, "dateLabel"}};
}

void SummaryListModel::append(const QList<Row> &rows)
{
    // Nothing to add means no insert signals, as the row range below would otherwise end before it
    // starts.
    if (rows.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
}

InlineSharedMedia::InlineSharedMedia(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_media(new SharedMediaListModel(this)),
      m_files(new SharedMediaListModel(this)), m_links(new SharedMediaListModel(this)),
      m_recordings(new RecordingListModel(this)), m_summaries(new SummaryListModel(this))
{
}

// Safe to call each time the section is shown: the flag is never lowered here, so a failed load is
// not repeated either.
void InlineSharedMedia::start()
{
    if (m_started)
        return;
    m_started = true;
    runDetached(load(), QStringLiteral("[UserProfile] shared media"));
}

void InlineSharedMedia::openDocument(int row)
{
    SharedMediaViewModel::openDocumentOf(*m_files, row, m_deps.openDocument);
}

QStringList InlineSharedMedia::tabLabels() const
{
    const AppLocalizations &t = Localization::instance().current();
    // The count appears only once its stage has finished, so a tab reads "Files" while loading and
    // "Files (0)" when there turned out to be none.
    const auto label = [](const QString &name, bool loaded, int count) {
        return loaded ? name + QStringLiteral(" (") + QString::number(count) + u')' : name;
    };
    return {label(t.userProfileMediaTab(), !m_mediaLoading, m_media->rowCount()),
            label(t.userProfileFilesTab(), !m_mediaLoading, m_files->rowCount()),
            label(t.userProfileLinksTab(), !m_mediaLoading, m_links->rowCount()),
            label(t.userProfileRecordingsTab(), !m_callsLoading, m_recordings->rowCount()),
            label(t.userProfileSummariesTab(), !m_callsLoading, m_summaries->rowCount())};
}

// Keeps the full height while media is loading or once any tab has rows. The call stage does not
// count as loading: with no media the height falls to 80, and grows back to 260 if recordings or
// summaries arrive.
int InlineSharedMedia::pagesHeight() const
{
    const bool any = m_media->rowCount() || m_files->rowCount() || m_links->rowCount() ||
                     m_recordings->rowCount() || m_summaries->rowCount();
    return any || m_mediaLoading ? 260 : 80;
}

QCoro::Task<> InlineSharedMedia::load()
{
    // The object can be destroyed during any co_await. Results are therefore gathered in locals,
    // and members are used again only after this guard was checked.
    QPointer<InlineSharedMedia> self(this);
    const QString conversationId = m_deps.conversationId;
    // The id goes into the path, so an unsafe one sends nothing. The flags are still lowered and
    // both signals sent, or the tabs would wait forever.
    if (!m_deps.get || !isSafePathSegment(conversationId)) {
        m_mediaLoading = false;
        m_callsLoading = false;
        emit changed();
        emit loaded();
        co_return;
    }
    const QString path =
        QStringLiteral("/messenger/conversations/") + pathSegment(conversationId) + QStringLiteral("/media");
    // The three kinds go out together; the items are read in order, and the first item that
    // cannot be read ends the reading with what came before it.
    QList<SharedMediaItem> mediaItems;
    QList<SharedMediaItem> fileItems;
    QList<SharedMediaItem> linkItems;
    try {
        auto media = m_deps.get(path, query(QStringLiteral("type"), QStringLiteral("media")));
        auto documents = m_deps.get(path, query(QStringLiteral("type"), QStringLiteral("documents")));
        auto links = m_deps.get(path, query(QStringLiteral("type"), QStringLiteral("links")));
        // All three answers are awaited before any is read, so one failed request leaves all three
        // lists empty, even if the others succeeded.
        const Json mediaAnswer = co_await std::move(media);
        const Json documentsAnswer = co_await std::move(documents);
        const Json linksAnswer = co_await std::move(links);
        // The lists are filled in place, so items read before a throw survive the catch; a bad
        // document keeps all the media but leaves the links unread.
        readSharedMediaItems(mediaAnswer, mediaItems);
        readSharedMediaItems(documentsAnswer, fileItems);
        readSharedMediaItems(linksAnswer, linkItems);
    } catch (const std::exception &) {
    }
    // Placed after the catch so that it covers failure as well as success.
    if (!self)
        co_return;
    m_media->append(mediaItems);
    m_files->append(fileItems);
    m_links->append(linkItems);
    m_mediaLoading = false;
    emit changed();

    QList<std::pair<QString, QString>> recordings; // address, date label
    QList<SummaryListModel::Row> summaries;
    try {
        const Json answer =
            co_await m_deps.get(QStringLiteral("/voice/call-history"), callHistoryQuery());
        // Null counts as an empty history; any other non-list is an error.
        if (!answer.is_null() && !answer.is_array())
            throw JsonFormatError("call history: expected a list");
        if (answer.is_array()) {
            for (const Json &entry : answer) {
                if (!entry.is_object())
                    throw JsonFormatError("call history entry: expected an object");
                const auto conv = entry.find("conversationId");
                // The history request names no conversation, so entries of other ones are dropped
                // here. This comes before the summary is checked, so a malformed summary in
                // another conversation does no harm.
                if (conv == entry.end() || !conv->is_string() ||
                    toQString(conv->get<std::string>()) != conversationId)
                    continue;
                const auto summary = entry.find("meetingSummary");
                if (summary == entry.end() || summary->is_null())
                    continue;
                if (!summary->is_object())
                    throw JsonFormatError("meetingSummary: expected an object");
                const QString date = callDateLabel(entry);
                const QString url = textAt(*summary, "recordingUrl");
                if (!url.isEmpty())
                    recordings.append({url, date});
                const QString text = textAt(*summary, "summary");
                if (!text.isEmpty())
                    summaries.append({text, date});
            }
        }
    } catch (const std::exception &) {
        // All or nothing, unlike the media stage: if the third entry is malformed, what the first
        // two gave is dropped too.
        recordings.clear();
        summaries.clear();
    }
    if (!self)
        co_return;
    // Tiles are created only after the guard check and with no co_await before append() adopts
    // them, so none can be left without an owner.
    QList<RecordingTile *> tiles;
    for (const auto &[url, date] : recordings) {
        // Only web addresses are played.
        tiles.append(new RecordingTile(isWebAddress(url) ? url : QString(), date, m_deps.makePlayer));
    }
    m_recordings->append(tiles);
    m_summaries->append(summaries);
    m_callsLoading = false;
    emit changed();
    emit loaded();
}

} // namespace orvel
