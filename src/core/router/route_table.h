#pragma once

#include "core/router/location.h"

#include <QMap>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace orvel {

class RoutePage;

// Makes the view-model of a page from the services the route was given; the page owns it
// and hands it to its view as the `viewModel` property.
using ViewModelFactory = std::function<std::unique_ptr<QObject>(RoutePage &page)>;

// What a builder or a redirect sees of a navigation.
struct NavigationState
{
    Location location;                     // the whole location
    QString matchedLocation;               // the part of the path matched up to this route
    QMap<QString, QString> pathParameters; // decoded
    QVariant extra; // handed over in memory; absent for a location given as text
    bool push = false; // the navigation puts a page on top instead of replacing the stack

    QString pathParameter(const QString &name) const { return pathParameters.value(name); }
    std::optional<QString> query(const QString &key) const { return location.queryValue(key); }
    // The extra value as a map (empty when it is absent or of another shape).
    QVariantMap extraMap() const { return extra.toMap(); }
};

// An object a page makes available to what it shows: either borrowed (it outlives the page)
// or made on first read and owned by the page.
struct PageProvider
{
    QString name;
    std::function<QObject *()> borrow;
    std::function<std::unique_ptr<QObject>()> make;
};

// What one route shows.
struct PageSpec
{
    QString screen;        // the screen's type, e.g. "LoginScreen"
    QVariantMap arguments; // what it is constructed with; absent values are left out
    std::vector<PageProvider> providers;
    ViewModelFactory viewModel; // empty: the view takes none
};

// One entry of the route table.
struct RouteDef
{
    enum class Kind { Page, Redirect, Shell };
    using Builder = std::function<PageSpec(const NavigationState &)>;
    using Redirect = std::function<QString(const NavigationState &)>;

    Kind kind = Kind::Page;
    QString pattern; // "/dashboard/messenger", ":id", "settings"; empty for a shell
    Builder build;   // page and shell (the shell's frame)
    Redirect redirect;
    std::vector<RouteDef> children;
    // The route's path values are ids that its screen only ever sends as encoded segments, so
    // a decoded "/", "?" or "#" belongs to the id instead of refusing the location.
    bool opaqueValues = false;

    static RouteDef page(QString pattern, Builder build, std::vector<RouteDef> children = {});
    static RouteDef redirectTo(QString pattern, Redirect redirect);
    static RouteDef shell(Builder frame, std::vector<RouteDef> children);
};

// The answer of the global redirect: another location, or nothing to go ahead.
using GlobalRedirect = std::function<QCoro::Task<std::optional<QString>>(const NavigationState &)>;

struct RouterConfig
{
    std::vector<RouteDef> routes;
    QString initialLocation = QStringLiteral("/splash");
    int redirectLimit = 5;
    GlobalRedirect globalRedirect; // empty: everything goes ahead
    // Locations the client opens that have no screen yet: navigating there is logged and
    // leaves the user where they are.
    std::function<bool(const Location &)> isUnrouted;
    // The QML component that shows a screen (its placeholder until the screen arrives).
    std::function<QUrl(const QString &screen)> componentFor;
};

// One page of a resolved location.
struct ResolvedPage
{
    PageSpec spec;
    NavigationState state;
    QString location; // where closing the pages above it returns to
    bool shell = false;
};

// Where a location leads once redirects are done.
struct Resolution
{
    enum class Outcome { Pages, NotFound, Unrouted, TooManyRedirects };
    Outcome outcome = Outcome::NotFound;
    Location location; // after redirects
    int redirects = 0;
    // The page stack of the location: pages outside the shell, or the shell frame followed
    // (in shellPages) by the pages inside it.
    std::vector<ResolvedPage> pages;
    std::vector<ResolvedPage> shellPages;
    bool inShell() const { return !shellPages.empty(); }
};

// The screen names of the navigation layer's own pages.
inline const QString kNotFoundScreen = QStringLiteral("NotFoundPage");
inline const QString kNavigationErrorScreen = QStringLiteral("NavigationErrorPage");

} // namespace orvel
