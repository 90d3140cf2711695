/*
 * Asks for entry to a public room and for a guest's name, as coroutines that wait on this object's
 * own signals. Each opens its prompt and waits; the dialogs' answers, or cancelAll, emit the
 * signal that resumes it. Once cancelled, no prompt opens again.
 */
#include "call_join_prompts.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace orvel {

CallJoinPrompts::CallJoinPrompts(std::function<std::optional<QString>()> profileName, QObject *parent)
    : QObject(parent), m_profileName(std::move(profileName))
{
}

QString CallJoinPrompts::initial() const
{
    return m_creatorName.isEmpty() ? QStringLiteral("?") : m_creatorName.left(1).toUpper();
}

QCoro::Task<std::optional<QString>> CallJoinPrompts::joinRoom(std::optional<Json> info)
{
    if (m_gone)
        co_return std::nullopt;
    // Anything but an object counts as an empty description, which also clears what an earlier
    // room left in the fields.
    const Json description = info && info->is_object() ? *info : Json::object();
    m_creatorName = stringAt(description, "creatorName").value_or(QString());
    m_creatorAvatar = stringAt(description, "creatorAvatar").value_or(QString());
    m_title = stringAt(description, "title").value_or(QString());
    const auto it = description.find("requiresPassword");
    // Only a JSON true asks for a password; 1 or "true" does not.
    m_requiresPassword = it != description.end() && it->is_boolean() && it->get<bool>();
    m_joinOpen = true;
    emit changed();
    QPointer<CallJoinPrompts> self(this);
    const auto [entered, password] = co_await qCoro(this, &CallJoinPrompts::joinAnswered);
    // The object may have been destroyed during the wait, so this is checked before a member is
    // touched.
    if (!self)
        co_return std::nullopt;
    m_joinOpen = false;
    emit changed();
    if (!entered)
        co_return std::nullopt;
    // An empty text means entered without a password, while none means cancelled.
    co_return QString(m_requiresPassword ? password : QString());
}

QCoro::Task<std::optional<QString>> CallJoinPrompts::guestName()
{
    try {
        // A usable profile name answers without a prompt, even after cancelAll.
        if (const auto name = m_profileName ? m_profileName() : std::nullopt; name && !name->trimmed().isEmpty())
            co_return name->trimmed();
    } catch (const std::exception &) {
        // An unreadable profile counts as no name.
    }
    if (m_gone)
        co_return std::nullopt;
    m_guestOpen = true;
    emit changed();
    QPointer<CallJoinPrompts> self(this);
    const auto [entered, name] = co_await qCoro(this, &CallJoinPrompts::guestAnswered);
    if (!self)
        co_return std::nullopt;
    m_guestOpen = false;
    emit changed();
    if (!entered)
        co_return std::nullopt;
    co_return QString(name);
}

void CallJoinPrompts::answerJoin(bool enter, const QString &password)
{
    if (m_joinOpen)
        emit joinAnswered(enter, password);
}

bool CallJoinPrompts::answerGuest(bool enter, const QString &name)
{
    if (!m_guestOpen)
        return false;
    if (enter && name.trimmed().isEmpty())
        return false;
    emit guestAnswered(enter, name.trimmed());
    return true;
}

void CallJoinPrompts::cancelAll()
{
    // Set before the signals, so that a caller resumed by one of them gets none at once if it asks
    // again.
    m_gone = true;
    if (m_joinOpen)
        emit joinAnswered(false, QString());
    if (m_guestOpen)
        emit guestAnswered(false, QString());
}

} // namespace orvel
