#pragma once

#include "core/router/route_table.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmllist.h>
#include <QtQml/qqmlregistration.h>
#include <coroutine>
#include <map>

namespace orvel {

class PageStack;
class Router;

// The outcome of a pushed page: the value it was closed with (none when it went otherwise).
struct PageResult
{
    bool done = false;
    QVariant value;
    std::coroutine_handle<> waiter;
    void complete(const QVariant &result);
};

// One page on a navigator: the screen it shows and what that screen is built from. A shell
// page holds the nested navigator of the signed-in sections.
class RoutePage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("pages are made by the router")
    Q_PROPERTY(QString screen READ screen CONSTANT)
    Q_PROPERTY(QVariantMap arguments READ arguments CONSTANT)
    Q_PROPERTY(QString argumentsText READ argumentsText CONSTANT)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QUrl component READ component CONSTANT)
    Q_PROPERTY(bool shell READ isShell CONSTANT)
    Q_PROPERTY(orvel::PageStack *nested READ nested CONSTANT)
    Q_PROPERTY(orvel::Router *router READ router CONSTANT)
    // What the route made for the page's view (made on first read, owned by the page); null
    // for a screen that takes none.
    Q_PROPERTY(QObject *viewModel READ viewModel CONSTANT)
    // False while the page must not be dismissed by a global close gesture (Esc), such as
    // while it saves; its own buttons still close it.
    Q_PROPERTY(bool closable READ isClosable WRITE setClosable NOTIFY closableChanged)
    // True for a page that answers close requests itself (one that asks before dropping
    // unsent work): a close gesture then asks it through closeRequested() instead of closing.
    Q_PROPERTY(bool answersCloseRequest READ answersCloseRequest WRITE setAnswersCloseRequest
                   NOTIFY answersCloseRequestChanged)
public:
    RoutePage(Router &router, ResolvedPage page, QUrl component, RoutePage *parentPage);
    ~RoutePage() override;

    QString screen() const { return m_page.spec.screen; }
    QVariantMap arguments() const { return m_page.spec.arguments; }
    // The arguments as indented JSON, for pages that show them.
    QString argumentsText() const;
    QString location() const { return m_page.location; }
    QUrl component() const { return m_component; }
    bool isShell() const { return m_page.shell; }
    PageStack *nested() const { return m_nested; }
    Router *router() const { return m_router; }
    RoutePage *parentPage() const { return m_parentPage; }
    QObject *viewModel();
    bool isClosable() const { return m_closable; }
    void setClosable(bool closable)
    {
        if (closable != m_closable) {
            m_closable = closable;
            emit closableChanged();
        }
    }
    bool answersCloseRequest() const { return m_answersCloseRequest; }
    void setAnswersCloseRequest(bool answers)
    {
        if (answers != m_answersCloseRequest) {
            m_answersCloseRequest = answers;
            emit answersCloseRequestChanged();
        }
    }
    const NavigationState &state() const { return m_page.state; }
    const ResolvedPage &resolved() const { return m_page; }

    // An object this page or the pages around it provide, by name (made on first read).
    Q_INVOKABLE QObject *provided(const QString &name);
    // Closes this page with `result` when it is the top page and can be closed.
    Q_INVOKABLE void close(const QVariant &result = {});
    // A back action (Esc, the page's back button) on the top page: nothing while it is not
    // closable; the page is asked when it answers close requests; else it closes.
    Q_INVOKABLE void requestClose();

    std::shared_ptr<PageResult> result() const { return m_result; }
    bool sameAs(const ResolvedPage &other) const;
    void setLocation(const QString &location);

signals:
    void locationChanged();
    void closableChanged();
    void answersCloseRequestChanged();
    // The page decides: it closes itself (close()) or stays.
    void closeRequested();

private:
    QPointer<Router> m_router;
    ResolvedPage m_page;
    bool m_closable = true;
    bool m_answersCloseRequest = false;
    QUrl m_component;
    RoutePage *m_parentPage;
    PageStack *m_nested = nullptr;
    std::map<QString, std::unique_ptr<QObject>> m_made;
    std::unique_ptr<QObject> m_viewModel;
    bool m_viewModelMade = false;
    std::shared_ptr<PageResult> m_result = std::make_shared<PageResult>();
};

// The pages of one navigator, bottom first; views mirror it.
class PageStack : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("page stacks belong to the router")
    // Read-only for views: only the router changes the pages.
    Q_PROPERTY(QQmlListProperty<orvel::RoutePage> pages READ pagesForQml NOTIFY pagesChanged)
    Q_PROPERTY(int depth READ depth NOTIFY pagesChanged)
public:
    using QObject::QObject;

    const QList<RoutePage *> &pages() const { return m_pages; }
    QQmlListProperty<RoutePage> pagesForQml();
    int depth() const { return int(m_pages.size()); }
    RoutePage *top() const { return m_pages.isEmpty() ? nullptr : m_pages.last(); }

    // Replaces the pages; those that are not kept are finished and deleted.
    void setPages(QList<RoutePage *> pages);
    void push(RoutePage *page);
    // Removes the top page and hands it to the caller.
    RoutePage *takeTop();
    // Finishes and deletes every page.
    void clear();

signals:
    void pagesChanged();

private:
    QList<RoutePage *> m_pages;
};

// The client's router: the route table, redirects and the page stacks of the root navigator
// and of the shell's nested one. Navigation runs on the event loop; when two overlap, the one
// started later wins.
class Router : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the router is made at start-up")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY locationChanged)
    Q_PROPERTY(orvel::PageStack *rootStack READ rootStack CONSTANT)
public:
    explicit Router(RouterConfig config, QObject *parent = nullptr);
    ~Router() override;

    const RouterConfig &config() const { return m_config; }

    // Where `location` leads: redirects (global first, then the route's own) up to the limit,
    // then the page stack of the final location.
    // `push` tells the global redirect how the navigation was asked for.
    QCoro::Task<Resolution> resolve(QString location, QVariant extra = {}, bool push = false);

    // Replaces the page stack with the location's.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = {});
    QCoro::Task<> goAsync(QString location, QVariant extra = {});
    // Puts the location's page on top; completes with the value it is closed with.
    QCoro::Task<QVariant> push(QString location, QVariant extra = {});
    // The same without waiting (views).
    Q_INVOKABLE void pushLocation(const QString &location, const QVariant &extra = {});
    // The top page of the navigator showing it gives way to the location's page, so back
    // returns to the page below. With nothing to close (a navigator's first page) it pushes.
    Q_INVOKABLE void replace(const QString &location, const QVariant &extra = {});
    QCoro::Task<> replaceAsync(QString location, QVariant extra = {});
    // Where pushPage puts a page built in place.
    enum class PageTarget {
        Root,             // on top of the root navigator
        NearestNavigator, // on the shell's section navigator when the shell is on top, else the root
    };
    // Puts a page of `component` on top of the navigator `target` names; completes with the
    // value it is closed with.
    QCoro::Task<QVariant> pushPage(PageSpec spec, QUrl component,
                                   PageTarget target = PageTarget::Root);
    // Closes the top page with `result`; the first page of the root navigator stays.
    Q_INVOKABLE void pop(const QVariant &result = {});
    bool canPop() const;

    QString location() const;
    // The navigation state of the page on top, or null before the first navigation.
    const NavigationState *currentState() const;
    PageStack *rootStack() const { return m_root; }
    // The page on top of whichever navigator shows it.
    RoutePage *topPage() const;

    // Whether a view shows the root navigator.
    bool isMounted() const { return m_mounted; }
    Q_INVOKABLE void setMounted(bool mounted) { m_mounted = mounted; }

    // The first navigation, to the initial location, unless another navigation came first.
    void start();

signals:
    void locationChanged();

private:
    struct MatchStep
    {
        const RouteDef *route;
        QString matchedLocation;
        QMap<QString, QString> parameters;
    };
    bool matchRoutes(const std::vector<RouteDef> &routes, const QStringList &raw, int pos,
                     const QString &prefix, const QMap<QString, QString> &parameters,
                     std::vector<MatchStep> &out) const;
    Resolution build(const Location &location, const QVariant &extra,
                     const std::vector<MatchStep> &steps) const;
    RoutePage *makePage(ResolvedPage page, RoutePage *parentPage, QUrl component = {});
    void applyGo(const Resolution &resolution);
    std::shared_ptr<PageResult> applyPush(const Resolution &resolution);
    // Takes the page pop would close off its navigator, without telling anyone; null when
    // there is none.
    RoutePage *takePoppable();
    ResolvedPage errorPage(const Resolution &resolution) const;
    QVariant plainExtra(const QVariant &extra) const;

    RouterConfig m_config;
    PageStack *m_root;
    quint64 m_goSerial = 0;
    bool m_mounted = false;
    bool m_started = false;
};

} // namespace orvel
