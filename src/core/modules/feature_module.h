#pragma once

#include "core/modules/sign_out_rows.h"
#include "core/modules/startup_rows.h"
#include "core/modules/view_model_sources.h"
#include "core/router/screen_table.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace orvel {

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
};

} // namespace orvel
