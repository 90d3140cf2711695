#pragma once

#include "features/profile/domain/user_entity.h"

#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IProfileRepository;

#define ORVEL_PROFILE_VALUE(Name)                                                                  \
    static constexpr const char *name = #Name;                                                     \
    bool operator==(const Name &) const = default;

// --- events ----------------------------------------------------------------------------------

// Load the own profile, showing the cached copy at once when there is one.
struct ProfileLoadRequested
{
    ORVEL_PROFILE_VALUE(ProfileLoadRequested)
};
// Change the profile: the keys and values to send with PUT "/profile".
struct ProfileUpdateSubmitted
{
    Json data;
    ORVEL_PROFILE_VALUE(ProfileUpdateSubmitted)
};
using ProfileEvent = std::variant<ProfileLoadRequested, ProfileUpdateSubmitted>;

// --- states ----------------------------------------------------------------------------------

struct ProfileInitial
{
    ORVEL_PROFILE_VALUE(ProfileInitial)
};
struct ProfileLoading
{
    ORVEL_PROFILE_VALUE(ProfileLoading)
};
struct ProfileLoaded
{
    UserEntity user;
    ORVEL_PROFILE_VALUE(ProfileLoaded)
};
struct ProfileError
{
    QString message; // an error key or the service's own text
    ORVEL_PROFILE_VALUE(ProfileError)
};
using ProfileState = std::variant<ProfileInitial, ProfileLoading, ProfileLoaded, ProfileError>;

#undef ORVEL_PROFILE_VALUE

// The own profile for the whole client (one instance, provided by the root view). Each event's
// handler runs at once as its own task; states appear in the order the requests end; a state
// equal to the current one is not published again. An update's own outcome is told by
// updateFinished with the number submitUpdate gave, right after its last state, so a screen
// never takes another request's ProfileLoaded for its save.
class ProfileBloc : public QObject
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
    ~ProfileBloc() override;

    void add(ProfileEvent event);
    // Adds ProfileUpdateSubmitted and gives its request number (never 0).
    quint64 submitUpdate(Json data);
    Q_INVOKABLE void load() { add(ProfileLoadRequested{}); }

    const ProfileState &state() const { return m_state; }
    QString stateName() const;
    bool isLoaded() const { return std::holds_alternative<ProfileLoaded>(m_state); }
    // The loaded profile, or null.
    const UserEntity *user() const;
    QString message() const;
    QVariantMap userMap() const;

    // Back to ProfileInitial; requests in flight publish nothing. For sign-out.
    void reset();
    static void resetAll();
    void close() { m_closed = true; }

signals:
    void stateChanged();
    // The update numbered `request` ended: ok, or failed with an error key or the service's
    // text.
    void updateFinished(quint64 request, bool ok, const QString &message);

private:
    QCoro::Task<> runLoad(quint64 generation);
    QCoro::Task<> runUpdate(quint64 generation, quint64 request, Json data);
    void publish(ProfileState state);

    IProfileRepository &m_repository;
    ProfileState m_state = ProfileInitial{};
    quint64 m_generation = 0;   // moves on at each reset
    quint64 m_lastRequest = 0;  // the last update number handed out
    quint64 m_updatesEnded = 0; // how many updates have finished
    quint64 m_submitting = 0;   // the update whose submitUpdate is still running
    bool m_closed = false;
};

} // namespace orvel
