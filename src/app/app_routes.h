#pragma once

#include "core/router/route_table.h"

#include <QHash>
#include <functional>
#include <memory>

namespace orvel {

// What the route table takes from the rest of the client.
struct AppRouteDeps
{
    // A new consent state holder for each consent page (owned by the page).
    std::function<std::unique_ptr<QObject>()> makeOAuthAuthorizeBloc;
    // The single messenger state holder and the global balance, lent to the shell.
    std::function<QObject *()> messengerBloc;
    std::function<QObject *()> globalBalanceBloc;
    // A new controller for each desktop shell (owned by the shell's page; may give null).
    std::function<std::unique_ptr<QObject>()> makeDesktopShellController;
    // The view-model of each screen that takes one, by screen name: the route's page makes
    // it when its view is shown (see RoutePage::viewModel).
    QHash<QString, ViewModelFactory> viewModels;
};

// The client's route table: 27 top-level entries, the signed-in sections inside the shell.
std::vector<RouteDef> appRoutes(const AppRouteDeps &deps);

// Locations other parts of the client open that have no screen yet: an active group call,
// an OAuth consent notification, and the desktop OAuth callback.
bool isUnroutedLocation(const Location &location);

// `target` followed by the location's query, unchanged and still encoded, when it has one.
QString withQuery(const QString &target, const Location &location);

// The router configuration of the client (initial location "/splash", 5 redirects), with
// the access rules' global redirect.
RouterConfig appRouterConfig(const AppRouteDeps &deps, GlobalRedirect globalRedirect,
                             std::function<QUrl(const QString &screen)> componentFor);

} // namespace orvel
