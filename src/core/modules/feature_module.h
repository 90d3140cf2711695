#pragma once

#include "core/modules/sign_out_rows.h"
#include "core/modules/startup_rows.h"
#include "core/modules/view_model_sources.h"
#include "core/router/screen_table.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QQmlEngine;

namespace orvel {

// A state holder the root view provides to every page: made from the registry on first read,
// deleted with the root view's scope.
struct RootHolder
{
    // The holder's class name without its namespace, e.g. "AuthBloc".
    const char *name = nullptr;
    std::unique_ptr<QObject> (*make)(ServiceRegistry &registry) = nullptr;
};

// A root holder made by the registry's factory of `T`.
template <typename T> std::unique_ptr<QObject> madeByRegistry(ServiceRegistry &registry)
{
    return registry.create<T>();
}

// A view-model made with parts that had to exist before it (ports, flags): they wait as
// children of a parentless `owner` and move to the view-model, so they live exactly as long as
// it. The list is copied first: each move takes a child out of the list being walked.
template <typename Model>
std::unique_ptr<Model> adoptingParts(std::unique_ptr<Model> model, QObject &owner)
{
    const QObjectList parts = owner.children();
    for (QObject *part : parts)
        part->setParent(model.get());
    return model;
}

// The replay handlers of a feature whose queued writes all go to one handler, made by the
// registry's factory of `Handler`. (`Replay` is a parameter only so that this header needs no
// more than the outbox's name.)
template <typename Handler, typename Replay = OutboxReplayService>
void replayWith(ServiceRegistry &registry, Replay &replay)
{
    replay.registerHandler(registry.get<Handler>());
}

// The steps of start-up's fixed order that features take part in.
enum StartStepNumber : int {
    kStartRegistryFilled = 10,
    kStartMeshGroupCalls = 12,
    kStartSavedMessagesMigration = 13,
    kStartPresence = 18,
};

// A step of start-up's fixed order that a feature takes part in once the registry is filled.
struct StartStep
{
    int step = 0;
    void (*run)(ServiceRegistry &registry) = nullptr;
};

// What one feature brings to the client: its services (their rows of the registry's start-up
// order and its outbox replay handlers), the screens it shows and the view-models they take.
// Each feature has one module, in its own folder; the application lists the modules and
// walks them at start-up, so adding a screen changes only the feature's folder.
struct FeatureModule
{
    QString name;
    // The feature's screen tables (screen name to view).
    std::vector<const ScreenTable *> screens;
    // Adds the view-model factories of the feature's screens, by screen name.
    void (*viewModels)(ViewModelFactories &factories, const SharedViewModelSources &src) = nullptr;
    // Adds the feature's rows of the registry's start-up order.
    void (*services)(StartupRows &rows) = nullptr;
    // Hands the feature's replay handlers to the outbox at its boot, before the first drain.
    void (*replayHandlers)(ServiceRegistry &registry, OutboxReplayService &replay) = nullptr;
    // Adds the feature's steps of the sign-out clean-up.
    void (*signOutSteps)(SignOutRows &rows) = nullptr;
    // The boxes of the feature's offline copies, emptied at sign-out: the next account
    // starts empty.
    QStringList offlineCopyBoxes{};
    // The state holders the feature provides to every page through the root view.
    std::vector<RootHolder> rootHolders{};
    // Called as each root view's scope starts and ends: for what views reach without a
    // scope at hand.
    void (*rootOpened)(ServiceRegistry &registry) = nullptr;
    void (*rootClosed)() = nullptr;
    // Start-up's steps the feature takes part in once the registry is filled.
    std::vector<StartStep> startSteps{};
    // The QML engine is made, before any view: for image providers and the like.
    void (*engineMade)(QQmlEngine &engine) = nullptr;
    // Start-up is torn down, before the root view and the services go.
    void (*shutDown)() = nullptr;
};

} // namespace orvel
