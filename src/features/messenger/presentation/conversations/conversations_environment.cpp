/*
 * Resolves what the conversation screens need from their environment: the current texts, the
 * informer flag and chat room locations. Texts come through the injected localization or, without
 * one, the process-wide instance, so a language switch shows on the next call.
 */
#include "conversations_environment.h"

#include "core/utils/url_path.h"
#include "l10n/localization.h"

#include <QVariantMap>

namespace orvel {

Localization &ConversationsEnvironment::languages() const
{
    return localization ? *localization : Localization::instance();
}

const AppLocalizations &ConversationsEnvironment::texts() const
{
    return languages().current();
}

ProfileInformerFlag::ProfileInformerFlag(QObject *profileBloc, QObject *parent)
    : InformerFlag(parent), m_bloc(profileBloc)
{
    // The holder is known only as a QObject, so the signal is looked up by name first; one without
    // stateChanged() can still be read but triggers no updates.
    if (profileBloc && profileBloc->metaObject()->indexOfSignal("stateChanged()") >= 0)
        connect(profileBloc, SIGNAL(stateChanged()), this, SIGNAL(changed()));
}

bool ProfileInformerFlag::available() const
{
    if (!m_bloc || m_bloc->property("state").toString() != u"ProfileLoaded")
        return false;
    // A missing key yields an empty map and then false, so an incomplete profile counts as not
    // available.
    const QVariantMap user = m_bloc->property("user").toMap();
    return user.value(QStringLiteral("availableBots")).toMap().value(QStringLiteral("informer")).toBool();
}

std::optional<QString> chatRoomLocation(const QString &conversationId)
{
    if (!isSafePathSegment(conversationId))
        return std::nullopt;
    return QStringLiteral("/dashboard/messenger/") + pathSegment(conversationId);
}

} // namespace orvel
