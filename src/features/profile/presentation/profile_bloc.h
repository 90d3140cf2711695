#pragma once

#include "features/profile/domain/user_entity.h"
#include "features/shared/state_holder.h"

#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IProfileRepository;

// --- events ----------------------------------------------------------------------------------

// Load the own profile, showing the cached copy at once when there is one.
struct ProfileLoadRequested
{
    ORVEL_STATE_VALUE(ProfileLoadRequested)
};
// Change the profile: the keys and values to send with PUT "/profile".
struct ProfileUpdateSubmitted
{
    Json data;
    ORVEL_STATE_VALUE(ProfileUpdateSubmitted)
};
using ProfileEvent = std::variant<ProfileLoadRequested, ProfileUpdateSubmitted>;

// --- states ----------------------------------------------------------------------------------

struct ProfileInitial
{
    ORVEL_STATE_VALUE(ProfileInitial)
};
struct ProfileLoading
{
    ORVEL_STATE_VALUE(ProfileLoading)
};
struct ProfileLoaded
{
    UserEntity user;
    ORVEL_STATE_VALUE(ProfileLoaded)
};
struct ProfileError
{
    QString message; // an error key or the service's own text
    ORVEL_STATE_VALUE(ProfileError)
};
using ProfileState = std::variant<ProfileInitial, ProfileLoading, ProfileLoaded, ProfileError>;

// The own profile for the whole client (one instance, provided by the root view). Each event's
// handler runs at once as its own task; states appear in the order the requests end; a state
// equal to the current one is not published again. An update's own outcome is told by
// updateFinished with the number submitUpdate gave, right after its last state, so a screen
// never takes another request's ProfileLoaded for its save.
class ProfileBloc : public QObject, public StateHolder<ProfileBloc, ProfileState>
{
    Q_OBJECT
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The loaded profile as its JSON form; empty in every other state.
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad = QStringLiteral("error.failedToLoadProfile");
    static inline const QString kFailedToUpdate = QStringLiteral("error.failedToUpdateProfile");

    explicit ProfileBloc(IProfileRepository &repository, QObject *parent = nullptr);

    void add(ProfileEvent event);
    // Adds ProfileUpdateSubmitted and gives its request number (never 0).
    quint64 submitUpdate(Json data);
    Q_INVOKABLE void load() { add(ProfileLoadRequested{}); }

    bool isLoaded() const { return std::holds_alternative<ProfileLoaded>(state()); }
    // The loaded profile, or null.
    const UserEntity *user() const;
    QString message() const;
    QVariantMap userMap() const;

signals:
    void stateChanged();
    // The update numbered `request` ended: ok, or failed with an error key or the service's
    // text.
    void updateFinished(quint64 request, bool ok, const QString &message);

private:
    QCoro::Task<> runLoad(quint64 generation);
    QCoro::Task<> runUpdate(quint64 generation, quint64 request, Json data);

    IProfileRepository &m_repository;
    quint64 m_lastRequest = 0;  // the last update number handed out
    quint64 m_updatesEnded = 0; // how many updates have finished
    quint64 m_submitting = 0;   // the update whose submitUpdate is still running
};

} // namespace orvel
