/*
 * Keeps three lists of one conversation's shared items and fills each page by page, telling them
 * apart by the "type" query value. The constructor and loadMore() both go through load(), which
 * marks the tab as requesting, awaits the answer, then appends the items and moves the cursor on
 * in one step. changed() goes out after a failed request as well as a good one, as long as the
 * view-model still exists. A row is opened only after its index and its web address have been
 * checked.
 */
#include "features/shared_media/presentation/shared_media_view_model.h"

#include "core/url_scheme/url_opener.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "qml/link_gate.h"

#include <QPointer>

namespace orvel {

SharedMediaViewModel::SharedMediaViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    // The order must follow the Tab enum, which indexes m_tabs: 0 media, 1 documents, 2 links.
    const std::array<QString, 3> kinds{QStringLiteral("media"), QStringLiteral("documents"),
                                       QStringLiteral("links")};
    // Every model is made before a load starts: a QCoro task runs at once up to its first
    // suspension, and with no m_deps.get it ends here, inside the constructor.
    for (int tab = 0; tab < 3; ++tab) {
        m_tabs[tab].kind = kinds[tab];
        m_tabs[tab].model = new SharedMediaListModel(this);
    }
    // The three first pages go out side by side; each tab shows its own spinner.
    for (int tab = 0; tab < 3; ++tab)
        runDetached(load(tab, false), QStringLiteral("[SharedMedia] load"));
}

bool SharedMediaViewModel::hasMore(int tab) const
{
    return tab >= 0 && tab < 3 && m_tabs[tab].hasMore;
}

bool SharedMediaViewModel::requesting(int tab) const
{
    return tab >= 0 && tab < 3 && m_tabs[tab].requesting;
}

void SharedMediaViewModel::loadMore(int tab)
{
    if (tab < 0 || tab >= 3)
        return;
    const TabState &state = m_tabs[tab];
    // loading stays true until the first answer, so scrolling cannot ask for a second page before
    // there is a first. After a failed first page it is false and the cursor is still empty, so
    // this asks for the first page again.
    if (!state.hasMore || state.loading || state.requesting)
        return;
    runDetached(load(tab, true), QStringLiteral("[SharedMedia] more"));
}

QCoro::Task<> SharedMediaViewModel::load(int tab, bool more)
{
    TabState &state = m_tabs[tab];
    if (state.requesting || (more && !state.hasMore))
        co_return;
    // The view-model can be destroyed during the await, which would leave `state` dangling.
    // Results therefore gather in locals, and members are touched again only after `self` is
    // checked.
    QPointer<SharedMediaViewModel> self(this);
    const std::optional<QString> cursor = more ? state.cursor : std::nullopt;
    state.requesting = true;
    QList<SharedMediaItem> items;
    std::optional<QString> next;
    bool ok = false;
    try {
        if (!m_deps.get)
            throw std::runtime_error("no HTTP client");
        const QString path = QStringLiteral("/messenger/conversations/")
                             + pathSegment(m_deps.conversationId) + QStringLiteral("/media");
        QueryParams query{{QStringLiteral("type"), state.kind}};
        if (cursor)
            query.append({QStringLiteral("cursor"), *cursor});
        const Json answer = co_await m_deps.get(path, query);
        readSharedMediaItems(answer, items);
        if (const auto it = answer.find("nextCursor"); it != answer.end() && !it->is_null()) {
            if (!it->is_string())
                throw JsonFormatError("nextCursor: expected a text");
            next = toQString(it->get<std::string>());
        }
        // Set last, so a page whose nextCursor has the wrong type is dropped whole, items
        // included.
        ok = true;
    } catch (const std::exception &) {
        // A failed page leaves the tab as it was; the next scroll near the end asks again.
    }
    if (!self)
        co_return;
    TabState &now = m_tabs[tab];
    now.requesting = false;
    // Only the page the tab still waits on is taken.
    if (ok && now.cursor == cursor && (more || now.loading)) {
        // Example: the first answer has nextCursor "a1", so the next request sends cursor=a1. If
        // that answer has none, hasMore turns false and loadMore() stops asking.
        now.model->append(items);
        now.cursor = next;
        now.hasMore = next.has_value();
    }
    // Nothing sets this back to true, so the flag covers the first request only; later pages show
    // in requesting().
    now.loading = false;
    emit changed();
}

void SharedMediaViewModel::openDocument(int row)
{
    openDocumentOf(*files(), row, m_deps.openDocument);
}

void SharedMediaViewModel::openDocumentOf(const SharedMediaListModel &files, int row,
                                          const DocumentOpen &open)
{
    const QList<SharedMediaItem> &items = files.items();
    if (row < 0 || row >= items.size() || !open)
        return;
    const SharedMediaItem &item = items.at(row);
    if (!item.fileUrl || !isWebAddress(*item.fileUrl))
        return;
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine's
    // frame, while captures would die with the lambda at the end of this call.
    auto run = [](DocumentOpen open, QString url, QString name,
                  std::optional<qint64> size) -> QCoro::Task<> {
        co_await open(std::move(url), std::move(name), size);
    };
    runDetached(run(open, *item.fileUrl, lastPathComponent(item.fileName.value_or(QString())),
                    item.fileSize),
                QStringLiteral("[SharedMedia] document"));
}

void SharedMediaViewModel::openLink(int row)
{
    const QList<SharedMediaItem> &items = links()->items();
    if (row < 0 || row >= items.size())
        return;
    // The address is searched for within the item's text; a missing text counts as an empty one.
    const auto address = findWebAddress(items.at(row).content.value_or(QString()));
    if (!address || !isWebAddress(*address))
        return;
    LinkGate::instance().open(*address, QUrl(*address),
                              m_deps.opener ? *m_deps.opener : UrlOpener::instance());
}

} // namespace orvel
