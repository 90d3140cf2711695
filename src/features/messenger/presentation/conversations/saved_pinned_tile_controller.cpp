/*
 * Opens the saved conversation by one of two paths. A cached id navigates immediately and starts a
 * detached refresh of the cache; without one the service is awaited, and its id is cached before
 * navigating. `m_opening` spans either path and turns repeated taps into no-ops.
 */
#include "saved_pinned_tile_controller.h"

#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"

#include <QLoggingCategory>
#include <QPointer>

namespace orvel {

Q_LOGGING_CATEGORY(lcSavedTile, "orvel.conversations.saved")

SavedPinnedTileController::SavedPinnedTileController(ConversationsEnvironment env,
                                                     QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
}

void SavedPinnedTileController::setOpening(bool opening)
{
    if (opening != m_opening) {
        m_opening = opening;
        emit openingChanged();
    }
}

void SavedPinnedTileController::navigate(const QString &id)
{
    const std::optional<QString> location = chatRoomLocation(id);
    if (location && m_env.go)
        m_env.go(*location);
}

void SavedPinnedTileController::open()
{
    runDetached(openAsync(), QStringLiteral("[conversations] saved tile"));
}

QCoro::Task<> SavedPinnedTileController::openAsync()
{
    if (m_opening)
        co_return;
    setOpening(true);
    // The tile may be destroyed while the service call is pending; this pointer tells that after
    // the await.
    QPointer<SavedPinnedTileController> self(this);
    std::optional<QString> cached;
    try {
        cached = m_env.readSavedId ? m_env.readSavedId() : std::nullopt;
    } catch (const std::exception &) {
        // A cache that cannot be read counts as an empty one, so the service is asked instead.
        cached.reset();
    }
    if (cached && !cached->isEmpty()) {
        navigate(*cached);
        runDetached(refreshCache(), QStringLiteral("[conversations] saved id refresh"));
        setOpening(false);
        co_return;
    }
    QString id;
    bool ok = false;
    try {
        // Without this callable `ok` stays false and the tap ends in `failed`.
        if (m_env.getOrCreateSaved) {
            id = co_await m_env.getOrCreateSaved();
            ok = true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcSavedTile).noquote()
            << "[conversations] saved conversation not opened: " + QString::fromUtf8(e.what());
    }
    // Members must not be touched before this check.
    if (!self)
        co_return;
    if (ok && m_env.writeSavedId)
        m_env.writeSavedId(id);
    setOpening(false);
    if (ok)
        navigate(id);
    else
        emit failed(m_env.texts().savedOpenError());
}

QCoro::Task<> SavedPinnedTileController::refreshCache()
{
    // Outlives the tile on purpose: it only writes the cache.
    const auto fetch = m_env.getOrCreateSaved;
    // Both callables are copied before the await, so the code after it uses no member.
    const auto write = m_env.writeSavedId;
    if (!fetch)
        co_return;
    try {
        const QString id = co_await fetch();
        if (write)
            write(id);
    } catch (const std::exception &) {
    }
}

} // namespace orvel
