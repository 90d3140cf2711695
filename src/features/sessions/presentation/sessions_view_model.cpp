/*
 * Passes the screen's commands to the SessionsBloc and turns its state variant into a status value
 * and error texts for QML. The bloc is held through a QPointer and not owned: once it is gone,
 * commands do nothing and the status is Idle.
 */
#include "sessions_view_model.h"

#include "core/api/error_texts.h"
#include "features/sessions/data/sessions_repository.h"
#include "features/sessions/presentation/session_list_model.h"
#include "l10n/localization.h"

namespace orvel {

SessionsViewModel::SessionsViewModel(SessionsBloc &bloc, QObject *parent)
    : QObject(parent), m_bloc(&bloc), m_sessions(new SessionListModel(this))
{
    // The model connects before this object does, so on each change the rows are rebuilt first and
    // endAllExplanation() reads the new count when statusChanged goes out.
    m_sessions->setBloc(&bloc);
    connect(&bloc, &SessionsBloc::stateChanged, this, [this] {
        emit statusChanged();
        if (m_bloc && std::holds_alternative<SessionsError>(m_bloc->state()))
            emit failed(resolveErrorMessage(Localization::instance().current(), m_bloc->message()));
    });
    // Comes after the connections so that the state changes of this first load are not missed.
    refresh();
}

SessionsViewModel::~SessionsViewModel() = default;

SessionsViewModel::Status SessionsViewModel::status() const
{
    if (!m_bloc)
        return Idle;
    const SessionsState &state = m_bloc->state();
    if (std::holds_alternative<SessionsLoading>(state))
        return Loading;
    if (std::holds_alternative<SessionsLoaded>(state))
        return Loaded;
    if (std::holds_alternative<SessionsError>(state))
        return Failed;
    return Idle;
}

// These texts exist in one language only.
QString SessionsViewModel::currentHeading() const
{
    return QStringLiteral("Текущая сессия");
}

QString SessionsViewModel::othersHeading() const
{
    return QStringLiteral("Другие устройства");
}

QString SessionsViewModel::endAllAction() const
{
    return QStringLiteral("Завершить все");
}

QString SessionsViewModel::endAllTitle() const
{
    return QStringLiteral("Завершить все сессии");
}

QString SessionsViewModel::endAllExplanation() const
{
    return QStringLiteral("Все устройства (%1) будут выведены из аккаунта")
        .arg(m_sessions->otherCount());
}

void SessionsViewModel::refresh()
{
    if (m_bloc)
        m_bloc->load();
}

void SessionsViewModel::endSession(const QString &id)
{
    if (m_bloc)
        m_bloc->deleteSession(id);
}

void SessionsViewModel::endAllOthers()
{
    // The ids come from the rows shown, so the current session is left out; during a reload they
    // are those of the earlier list.
    if (m_bloc)
        m_bloc->endSessions(m_sessions->otherIds());
}

} // namespace orvel
