#pragma once

#include "core/api/http_types.h"
#include "core/utils/json.h"
#include "features/shared_media/presentation/shared_media_list_model.h"

#include <QObject>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class UrlOpener;

// Opens a document of a files list: its web address, a bare file name and the size its item
// gives (a local copy shorter than that is fetched again); true once something was opened.
using DocumentOpen =
    std::function<QCoro::Task<bool>(QString url, QString name, std::optional<qint64> size)>;

// Everything shared in one conversation, in three tabs (media, files, links), each loaded
// page by page from the conversation's media listing as the user scrolls. Each tab has at
// most one page request out at a time; an answer for a cursor the tab no longer waits on is
// dropped, so no page is appended twice.
class SharedMediaViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen's factory")
    Q_PROPERTY(orvel::SharedMediaListModel *media READ media CONSTANT)
    Q_PROPERTY(orvel::SharedMediaListModel *files READ files CONSTANT)
    Q_PROPERTY(orvel::SharedMediaListModel *links READ links CONSTANT)
    Q_PROPERTY(bool mediaLoading READ mediaLoading NOTIFY changed)
    Q_PROPERTY(bool filesLoading READ filesLoading NOTIFY changed)
    Q_PROPERTY(bool linksLoading READ linksLoading NOTIFY changed)

public:
    enum Tab { MediaTab = 0, FilesTab = 1, LinksTab = 2 };
    Q_ENUM(Tab)

    struct Deps
    {
        QString conversationId;
        std::function<QCoro::Task<Json>(QString path, QueryParams query)> get;
        // Fetches a document (a web address, a bare file name and the size its item gives) and
        // hands it to the system; false when nothing was opened.
        DocumentOpen openDocument;
        // The external browser (links go through LinkGate); the project's opener when unset.
        UrlOpener *opener = nullptr;
    };

    explicit SharedMediaViewModel(Deps deps, QObject *parent = nullptr);

    SharedMediaListModel *media() const { return m_tabs[MediaTab].model; }
    SharedMediaListModel *files() const { return m_tabs[FilesTab].model; }
    SharedMediaListModel *links() const { return m_tabs[LinksTab].model; }
    bool mediaLoading() const { return m_tabs[MediaTab].loading; }
    bool filesLoading() const { return m_tabs[FilesTab].loading; }
    bool linksLoading() const { return m_tabs[LinksTab].loading; }
    bool hasMore(int tab) const;
    // Whether a page of the tab is being asked for.
    bool requesting(int tab) const;

    // The next page of a tab, when it has more and none is out (the views call it on every
    // scroll near the end).
    Q_INVOKABLE void loadMore(int tab);
    // A document row: fetched and opened by its address; an item without one does nothing.
    Q_INVOKABLE void openDocument(int row);
    // The same for any list of shared files (a profile's files tab opens its rows this way).
    static void openDocumentOf(const SharedMediaListModel &files, int row,
                               const DocumentOpen &open);
    // A link row: its web address in the browser, after a question when it is not plainly
    // what it shows; a text without one does nothing.
    Q_INVOKABLE void openLink(int row);

signals:
    void changed();
    // A text for the user: a document that could not be fetched or opened.
    void notice(const QString &text, bool isError);

private:
    struct TabState
    {
        QString kind;
        SharedMediaListModel *model = nullptr;
        bool loading = true;
        bool hasMore = true;
        bool requesting = false;
        std::optional<QString> cursor;
    };

    QCoro::Task<> load(int tab, bool more);

    Deps m_deps;
    std::array<TabState, 3> m_tabs;
};

} // namespace orvel
