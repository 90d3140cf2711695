/*
 * Turns location texts into stacks of live pages. resolve() follows redirects and matches the
 * route table, build() describes the resulting pages, and applyGo() or applyPush() makes them in
 * the root stack or in the stack nested in a shell page. Each go raises a serial number; go, push
 * and replace compare it after resolving, so work overtaken by a newer go is dropped. A closed
 * page completes its shared PageResult, which resumes the coroutine waiting in push() or
 * pushPage().
 */
#include "router.h"

#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QUrl>

namespace orvel {

namespace {

// "/mail/:id" gives "mail" and ":id". An empty pattern or "/" gives no segments, so its route uses
// up nothing of the path.
QStringList patternSegments(const QString &pattern)
{
    QString p = pattern;
    if (p.startsWith(u'/'))
        p.remove(0, 1);
    return p.isEmpty() ? QStringList() : p.split(u'/');
}

// Awaits the value a pushed page is closed with.
struct ResultAwaiter
{
    // Shared with the page, so the value can still be read after the page is deleted.
    std::shared_ptr<PageResult> result;
    bool await_ready() const noexcept { return result->done; }
    // There is room for one waiter: a second await on the same result would overwrite the first
    // handle, which would then never resume.
    void await_suspend(std::coroutine_handle<> h) noexcept { result->waiter = h; }
    QVariant await_resume() const { return result->value; }
};

} // namespace

void PageResult::complete(const QVariant &result)
{
    // The first call wins. The page's destructor completes the result again with an empty value,
    // which must not replace a real one.
    if (done)
        return;
    done = true;
    value = result;
    if (waiter) {
        // The handle is cleared before it is resumed, because the waiting code runs right inside
        // this call and may reach this result again. Nothing of the object is touched afterwards.
        auto h = std::exchange(waiter, {});
        h.resume();
    }
}

RouteDef RouteDef::page(QString pattern, Builder build, std::vector<RouteDef> children)
{
    RouteDef r;
    r.kind = Kind::Page;
    r.pattern = std::move(pattern);
    r.build = std::move(build);
    r.children = std::move(children);
    return r;
}

RouteDef RouteDef::redirectTo(QString pattern, Redirect redirect)
{
    RouteDef r;
    r.kind = Kind::Redirect;
    r.pattern = std::move(pattern);
    r.redirect = std::move(redirect);
    return r;
}

RouteDef RouteDef::shell(Builder frame, std::vector<RouteDef> children)
{
    RouteDef r;
    r.kind = Kind::Shell;
    r.build = std::move(frame);
    r.children = std::move(children);
    return r;
}

// ---------------------------------------------------------------------------------------------

RoutePage::RoutePage(Router &router, ResolvedPage page, QUrl component, RoutePage *parentPage)
    : QObject(&router), m_router(&router), m_page(std::move(page)),
      m_component(std::move(component)), m_parentPage(parentPage)
{
    // Only a shell gets a nested stack; code that has checked for a shell uses nested() without a
    // null test.
    if (m_page.shell)
        m_nested = new PageStack(this);
}

RoutePage::~RoutePage()
{
    // Pages inside go first: they may read what this one provides.
    if (m_nested)
        m_nested->clear();
    m_viewModel.reset();
    // Frees a waiter whose page is destroyed without being popped; it has no effect when a value
    // was already given.
    m_result->complete(QVariant());
}

QObject *RoutePage::viewModel()
{
    if (!m_viewModelMade && m_page.spec.viewModel) {
        // Set before the factory runs, so a factory that reads viewModel() on its page gets null
        // instead of calling itself, and one that returned null is not asked again.
        m_viewModelMade = true;
        m_viewModel = m_page.spec.viewModel(*this);
        // The page owns it: QML must never collect it.
        if (m_viewModel)
            QQmlEngine::setObjectOwnership(m_viewModel.get(), QQmlEngine::CppOwnership);
    }
    return m_viewModel.get();
}

QString RoutePage::argumentsText() const
{
    if (m_page.spec.arguments.isEmpty())
        return {};
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m_page.spec.arguments))
                                 .toJson(QJsonDocument::Indented))
        .trimmed();
}

// The nearest page wins. A name listed here ends the search even when its object is null; only a
// name this page does not list is looked up in the parent page.
QObject *RoutePage::provided(const QString &name)
{
    for (const PageProvider &p : m_page.spec.providers) {
        if (p.name != name)
            continue;
        if (p.borrow)
            return p.borrow();
        auto &made = m_made[name];
        if (!made && p.make) {
            made = p.make();
            // Handed out by an invokable method: without this QML would own and collect it.
            if (made)
                QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
        }
        return made.get();
    }
    return m_parentPage ? m_parentPage->provided(name) : nullptr;
}

void RoutePage::close(const QVariant &result)
{
    // A page that is covered by another cannot close the one above it, and the last page stays.
    if (m_router && m_router->topPage() == this && m_router->canPop())
        m_router->pop(result);
}

void RoutePage::requestClose()
{
    if (!m_closable || !m_router || m_router->topPage() != this)
        return;
    // A page that answers such requests itself only gets the signal and has to call close() when
    // it is ready.
    if (m_answersCloseRequest)
        emit closeRequested();
    else
        close();
}

bool RoutePage::sameAs(const ResolvedPage &other) const
{
    // Two shells match whatever their locations, which keeps the frame alive while the pages
    // inside it change. For other pages the extra value plays no part in the comparison.
    if (m_page.shell || other.shell)
        return m_page.shell && other.shell;
    return m_page.spec.screen == other.spec.screen && m_page.location == other.location &&
           m_page.spec.arguments == other.spec.arguments;
}

void RoutePage::setLocation(const QString &location)
{
    if (m_page.location == location)
        return;
    m_page.location = location;
    emit locationChanged();
}

// ---------------------------------------------------------------------------------------------

QQmlListProperty<RoutePage> PageStack::pagesForQml()
{
    const auto count = [](QQmlListProperty<RoutePage> *list) {
        return static_cast<PageStack *>(list->object)->m_pages.size();
    };
    const auto at = [](QQmlListProperty<RoutePage> *list, qsizetype i) {
        return static_cast<PageStack *>(list->object)->m_pages.value(i);
    };
    // Only count and at are supplied, so QML can read the list but not change it; an index out of
    // range gives null.
    return {this, nullptr, count, at};
}

void PageStack::setPages(QList<RoutePage *> pages)
{
    // The new list is in place and announced before dropped pages are completed, so code resumed
    // by a result already sees the new stack.
    const QList<RoutePage *> old = std::exchange(m_pages, std::move(pages));
    emit pagesChanged();
    for (RoutePage *p : old) {
        if (!m_pages.contains(p)) {
            p->result()->complete(QVariant());
            // Deletion waits for the event loop, since the navigation may have been started by the
            // very page being dropped.
            p->deleteLater();
        }
    }
}

void PageStack::push(RoutePage *page)
{
    m_pages << page;
    emit pagesChanged();
}

RoutePage *PageStack::takeTop()
{
    if (m_pages.isEmpty())
        return nullptr;
    // The page leaves the stack alive: the caller has to complete its result and delete it.
    RoutePage *page = m_pages.takeLast();
    emit pagesChanged();
    return page;
}

void PageStack::clear()
{
    if (m_pages.isEmpty())
        return;
    // The list is emptied and announced before anything is deleted, so views do not read dead
    // pages. Pages then go from the top down and at once, because the destructors that call this
    // are about to take away what the pages use.
    const QList<RoutePage *> old = std::exchange(m_pages, {});
    emit pagesChanged();
    for (auto it = old.rbegin(); it != old.rend(); ++it)
        delete *it;
}

// ---------------------------------------------------------------------------------------------

Router::Router(RouterConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_root(new PageStack(this))
{
}

Router::~Router()
{
    // Deletes the pages while the router's members still exist; QObject's own child cleanup would
    // run only after they are gone.
    m_root->clear();
}

// Searches depth first in table order and takes the first branch that uses up all segments from
// pos on, adding one step per route from the outside in. A failed branch leaves out unchanged,
// because deeper steps are gathered in a separate list first. With a route "mail" and its child
// ":id", the segments "mail" and "42" give the steps "/mail" and "/mail/42", the second with id =
// "42".
bool Router::matchRoutes(const std::vector<RouteDef> &routes, const QStringList &raw, int pos,
                         const QString &prefix, const QMap<QString, QString> &parameters,
                         std::vector<MatchStep> &out) const
{
    for (const RouteDef &route : routes) {
        if (route.kind == RouteDef::Kind::Shell) {
            std::vector<MatchStep> inner;
            // A shell uses up no segments and cannot match alone: it is added only when one of its
            // children matches, and goes in front of that child's steps.
            if (matchRoutes(route.children, raw, pos, prefix, parameters, inner)) {
                out.push_back(MatchStep{&route, prefix, parameters});
                out.insert(out.end(), inner.begin(), inner.end());
                return true;
            }
            continue;
        }
        const QStringList pattern = patternSegments(route.pattern);
        // Keeps raw[pos + i] below within range.
        if (pos + pattern.size() > raw.size())
            continue;
        QMap<QString, QString> params = parameters;
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            // Decoding happens per segment, so "a%2Fb" stays one value, "a/b", which is accepted
            // only on a route with opaqueValues.
            const QString decoded = QUrl::fromPercentEncoding(raw[pos + i].toUtf8());
            if (pattern[i].startsWith(u':')) {
                ok = route.opaqueValues ? isSafeOpaquePathValue(decoded) : isSafePathValue(decoded);
                if (ok)
                    params.insert(pattern[i].mid(1), decoded);
            } else {
                // Fixed segments ignore case: "/Mail" finds "mail".
                ok = decoded.compare(pattern[i], Qt::CaseInsensitive) == 0;
            }
        }
        if (!ok)
            continue;
        const int next = pos + int(pattern.size());
        QString matched = prefix;
        // Built from the raw segments, still encoded, because this text serves as a location again
        // when it becomes a page's own.
        for (int i = pos; i < next; ++i)
            matched += u'/' + raw[i];
        if (matched.isEmpty())
            matched = QStringLiteral("/");
        const MatchStep step{&route, matched, params};
        if (next == raw.size()) {
            out.push_back(step);
            return true;
        }
        std::vector<MatchStep> inner;
        // A root route passes on an empty prefix, so its child becomes "/mail" and not "//mail".
        if (matchRoutes(route.children, raw, next, matched == u"/" ? QString() : matched, params,
                        inner)) {
            out.push_back(step);
            out.insert(out.end(), inner.begin(), inner.end());
            return true;
        }
    }
    return false;
}

Resolution Router::build(const Location &location, const QVariant &extra,
                         const std::vector<MatchStep> &steps) const
{
    Resolution r;
    r.outcome = Resolution::Outcome::Pages;
    r.location = location;
    bool insideShell = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const MatchStep &step = steps[i];
        const bool leaf = i + 1 == steps.size();
        ResolvedPage page;
        page.state = NavigationState{location, step.matchedLocation, step.parameters, extra};
        if (step.route->kind == RouteDef::Kind::Shell) {
            page.shell = true;
            page.location = location.path();
            page.spec = step.route->build ? step.route->build(page.state) : PageSpec{};
            r.pages.push_back(std::move(page));
            insideShell = true;
            continue;
        }
        // Only the last page carries the query. For "/mail/42?x=1" the page below gets "/mail",
        // which is what the location becomes when the top page closes.
        page.location = leaf ? location.toString() : step.matchedLocation;
        // A page route must have a builder, since calling an empty std::function throws; only a
        // shell may do without.
        page.spec = step.route->build(page.state);
        (insideShell ? r.shellPages : r.pages).push_back(std::move(page));
    }
    return r;
}

// The text and the extra value are taken by copy, because references could dangle while the
// coroutine is suspended.
QCoro::Task<Resolution> Router::resolve(QString text, QVariant extra, bool push)
{
    QPointer<Router> self(this);
    Location location = Location::parse(text);
    QVariant currentExtra = plainExtra(extra);
    int redirects = 0;
    const auto redirectTo = [&](const QString &target) {
        ++redirects;
        location = Location::parse(target);
        // A location reached by a redirect arrives as text: it carries no extra value.
        currentExtra = QVariant();
    };
    for (;;) {
        Resolution r;
        r.location = location;
        r.redirects = redirects;
        // With a limit of 5, five redirects are followed and the sixth ends here.
        if (redirects > m_config.redirectLimit) {
            r.outcome = Resolution::Outcome::TooManyRedirects;
            co_return r;
        }
        if (m_config.globalRedirect) {
            const NavigationState state{location, location.path(), {}, currentExtra, push};
            const std::optional<QString> target = co_await m_config.globalRedirect(state);
            // The router may be destroyed during the await, so no member may be read before this
            // test.
            if (!self)
                co_return r;
            if (target) {
                // The target starts the loop afresh and meets the global redirect again, so a
                // chain that never settles ends at the limit.
                redirectTo(*target);
                continue;
            }
        }
        std::vector<MatchStep> steps;
        if (!location.isValid() ||
            !matchRoutes(m_config.routes, location.rawSegments(), 0, QString(), {}, steps)) {
            // isUnrouted is asked only after matching failed, so a route in the table takes
            // precedence over it.
            r.outcome = m_config.isUnrouted && location.isValid() && m_config.isUnrouted(location)
                            ? Resolution::Outcome::Unrouted
                            : Resolution::Outcome::NotFound;
            co_return r;
        }
        const MatchStep &leaf = steps.back();
        if (leaf.route->kind == RouteDef::Kind::Redirect) {
            const NavigationState state{location, leaf.matchedLocation, leaf.parameters,
                                        currentExtra, push};
            redirectTo(leaf.route->redirect(state));
            continue;
        }
        Resolution built = build(location, currentExtra, steps);
        built.redirects = redirects;
        co_return built;
    }
}

QVariant Router::plainExtra(const QVariant &extra) const
{
    // Views hand over script values; screens read plain maps and lists.
    if (extra.metaType() == QMetaType::fromType<QJSValue>())
        return extra.value<QJSValue>().toVariant();
    return extra;
}

RoutePage *Router::makePage(ResolvedPage page, RoutePage *parentPage, QUrl component)
{
    // A component passed in, as pushPage() can do, takes precedence over the configured one. A
    // shell is looked up under a fixed name, whatever its spec says.
    if (component.isEmpty() && m_config.componentFor)
        component =
            m_config.componentFor(page.shell ? QStringLiteral("DesktopShell") : page.spec.screen);
    return new RoutePage(*this, std::move(page), std::move(component), parentPage);
}

ResolvedPage Router::errorPage(const Resolution &resolution) const
{
    ResolvedPage page;
    page.location = resolution.location.toString();
    page.state.location = resolution.location;
    page.state.matchedLocation = resolution.location.path();
    if (resolution.outcome == Resolution::Outcome::TooManyRedirects) {
        page.spec.screen = kNavigationErrorScreen;
        page.spec.arguments = {
            {QStringLiteral("message"),
             QStringLiteral("Too many redirects (more than %1).").arg(m_config.redirectLimit)}};
    } else {
        page.spec.screen = kNotFoundScreen;
        page.spec.arguments = {{QStringLiteral("path"), resolution.location.decodedPath()}};
    }
    return page;
}

void Router::applyGo(const Resolution &resolution)
{
    if (resolution.outcome == Resolution::Outcome::Unrouted) {
        qCInfo(lcRouter).noquote() << "[Router] no screen for " + resolution.location.path();
        // With no page open yet, the initial location is shown instead of nothing. The comparison
        // prevents an endless loop when the initial location itself has no screen.
        if (m_root->depth() == 0 && resolution.location.path() != m_config.initialLocation)
            go(m_config.initialLocation);
        return;
    }
    std::vector<ResolvedPage> wanted = resolution.pages;
    if (resolution.outcome != Resolution::Outcome::Pages)
        wanted = {errorPage(resolution)};

    QList<RoutePage *> next;
    const QList<RoutePage *> &current = m_root->pages();
    // Open pages are kept from the bottom up until the first difference; everything above it is
    // made new. Going from A, B, C to A, X, C keeps only A.
    bool reusing = true;
    for (size_t i = 0; i < wanted.size(); ++i) {
        RoutePage *old = reusing && qsizetype(i) < current.size() ? current[qsizetype(i)] : nullptr;
        if (old && old->sameAs(wanted[i])) {
            // Shells match regardless of location, so a kept one still has to be given the new
            // location.
            if (old->isShell())
                old->setLocation(wanted[i].location);
            next << old;
            continue;
        }
        reusing = false;
        next << makePage(wanted[i], nullptr);
    }
    if (resolution.inShell()) {
        // Once build() has met a shell, ordinary pages go to shellPages, so the last root page is
        // the frame.
        RoutePage *shell = next.last();
        QList<RoutePage *> nested;
        const QList<RoutePage *> &had = shell->nested()->pages();
        bool same = true;
        for (size_t i = 0; i < resolution.shellPages.size(); ++i) {
            RoutePage *old = same && qsizetype(i) < had.size() ? had[qsizetype(i)] : nullptr;
            if (old && old->sameAs(resolution.shellPages[i])) {
                nested << old;
                continue;
            }
            same = false;
            nested << makePage(resolution.shellPages[i], shell);
        }
        // The nested stack is filled before the root stack changes, so a new shell appears with
        // its pages already inside.
        shell->nested()->setPages(nested);
    }
    m_root->setPages(next);
    emit locationChanged();
}

std::shared_ptr<PageResult> Router::applyPush(const Resolution &resolution)
{
    if (resolution.outcome == Resolution::Outcome::Unrouted) {
        qCInfo(lcRouter).noquote() << "[Router] no screen for " + resolution.location.path();
        // Null tells push() that there is no page to wait for.
        return nullptr;
    }
    RoutePage *page = nullptr;
    if (resolution.outcome != Resolution::Outcome::Pages) {
        page = makePage(errorPage(resolution), nullptr);
        m_root->push(page);
    } else if (resolution.inShell()) {
        RoutePage *top = m_root->top();
        // A shell already on top takes the page into its own stack; otherwise a new frame goes
        // onto the root stack first.
        RoutePage *shell = top && top->isShell() ? top : nullptr;
        if (!shell) {
            shell = makePage(resolution.pages.back(), nullptr);
            m_root->push(shell);
        }
        // Only the last page of the location is added. Its parent pages are left out, unlike in
        // applyGo().
        page = makePage(resolution.shellPages.back(), shell);
        shell->nested()->push(page);
        shell->setLocation(resolution.location.path());
    } else {
        page = makePage(resolution.pages.back(), nullptr);
        m_root->push(page);
    }
    emit locationChanged();
    return page->result();
}

void Router::go(const QString &location, const QVariant &extra)
{
    runDetached(goAsync(location, extra), QStringLiteral("[Router] go"));
}

QCoro::Task<> Router::goAsync(QString location, QVariant extra)
{
    m_started = true;
    // Takes a new serial, which makes every go, push or replace still resolving give up.
    const quint64 serial = ++m_goSerial;
    QPointer<Router> self(this);
    const Resolution resolution = co_await resolve(location, extra);
    if (!self || serial != m_goSerial)
        co_return;
    applyGo(resolution);
}

QCoro::Task<QVariant> Router::push(QString location, QVariant extra)
{
    m_started = true;
    // The serial is only read here, so pushes do not cancel each other, but a go started in the
    // meantime cancels this one.
    const quint64 serial = m_goSerial;
    QPointer<Router> self(this);
    const Resolution resolution = co_await resolve(location, extra, true);
    // A cancelled push answers with an empty value, just like a page closed without a result.
    if (!self || serial != m_goSerial)
        co_return QVariant();
    const std::shared_ptr<PageResult> result = applyPush(resolution);
    if (!result)
        co_return QVariant();
    ResultAwaiter closed{result};
    // Suspends until the page is popped, replaced, dropped by a go or destroyed.
    co_return co_await closed;
}

void Router::pushLocation(const QString &location, const QVariant &extra)
{
    // The task is passed as a parameter, not captured: the coroutine's frame keeps its parameters,
    // while captures would die with this local lambda.
    auto run = [](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); };
    runDetached(run(push(location, extra)), QStringLiteral("[Router] push"));
}

QCoro::Task<QVariant> Router::pushPage(PageSpec spec, QUrl component, PageTarget target)
{
    ResolvedPage page;
    page.spec = std::move(spec);
    // Nothing is resolved here, so redirects and route matching do not run. The page takes over
    // the location and state of the page on top, and location() stays the same while it is open.
    page.location = location();
    if (const NavigationState *state = currentState())
        page.state = *state;
    RoutePage *top = m_root->top();
    RoutePage *shell = target == PageTarget::NearestNavigator && top && top->isShell() ? top
                                                                                      : nullptr;
    // The shell is also the parent page, through which provided() continues its search. A page put
    // on the root stack has no parent and does not see the shell's providers.
    RoutePage *made = makePage(std::move(page), shell, std::move(component));
    if (shell)
        shell->nested()->push(made);
    else
        m_root->push(made);
    emit locationChanged();
    ResultAwaiter closed{made->result()};
    co_return co_await closed;
}

void Router::replace(const QString &location, const QVariant &extra)
{
    runDetached(replaceAsync(location, extra), QStringLiteral("[Router] replace"));
}

QCoro::Task<> Router::replaceAsync(QString location, QVariant extra)
{
    m_started = true;
    const quint64 serial = m_goSerial;
    QPointer<Router> self(this);
    // Resolved as a push, because the new page is added through applyPush() and the pages below
    // stay.
    const Resolution resolution = co_await resolve(location, extra, true);
    if (!self || serial != m_goSerial)
        co_return;
    if (resolution.outcome == Resolution::Outcome::Unrouted) {
        qCInfo(lcRouter).noquote() << "[Router] no screen for " + resolution.location.path();
        co_return;
    }
    // The old page is taken only after resolving, so an overtaken or unrouted replace leaves the
    // stack as it was.
    RoutePage *replaced = takePoppable();
    applyPush(resolution);
    if (replaced) {
        // Whoever waits for the old page resumes only once the new one is in place.
        replaced->result()->complete(QVariant());
        replaced->deleteLater();
    }
}

RoutePage *Router::takePoppable()
{
    RoutePage *top = m_root->top();
    // Inner pages leave first. With A below a shell that holds B and C, the first call takes C,
    // the second takes the whole shell with B, and the third returns null, because A is the last
    // page.
    if (top && top->isShell() && top->nested()->depth() > 1) {
        RoutePage *taken = top->nested()->takeTop();
        // The frame follows the page now on top, but holds only the path: "/mail?x=1" becomes
        // "/mail".
        top->setLocation(Location::parse(top->nested()->top()->location()).path());
        return taken;
    }
    if (m_root->depth() > 1)
        return m_root->takeTop();
    return nullptr;
}

void Router::pop(const QVariant &result)
{
    RoutePage *popped = takePoppable();
    if (!popped)
        return;
    emit locationChanged();
    // The stack is settled and announced before the waiter resumes, because that code runs inside
    // this call and may navigate at once.
    popped->result()->complete(plainExtra(result));
    popped->deleteLater();
}

bool Router::canPop() const
{
    const RoutePage *top = m_root->top();
    // These two tests must stay in step with takePoppable(), or close() would be refused or do
    // nothing.
    if (top && top->isShell() && top->nested()->depth() > 1)
        return true;
    return m_root->depth() > 1;
}

RoutePage *Router::topPage() const
{
    RoutePage *top = m_root->top();
    // A shell whose nested stack is empty counts as the top page itself.
    if (top && top->isShell() && top->nested()->top())
        return top->nested()->top();
    return top;
}

QString Router::location() const
{
    const RoutePage *top = topPage();
    return top ? top->location() : QString();
}

const NavigationState *Router::currentState() const
{
    const RoutePage *top = topPage();
    // Points into the top page, so it must be copied if it is needed after the next navigation.
    return top ? &top->state() : nullptr;
}

void Router::start()
{
    // go, push and replace set m_started as soon as they begin, so a navigation requested before
    // the start is not overridden by the initial location.
    if (!m_started)
        go(m_config.initialLocation);
}

} // namespace orvel
