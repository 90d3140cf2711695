/*
 * Loads one channel's record and runs its settings page, where the viewer's role in that record
 * decides what may be changed. The constructor starts load(), which ends in m_details or in
 * m_error; save() and deleteChannel() check their conditions, raise a flag and start a detached
 * coroutine. Each coroutine holds a QPointer to the object, because the page can go away while a
 * request runs. After a successful save or deletion the flag stays raised while the page is left;
 * after a failure a notice goes out and the flag drops, so the user can try again.
 */
#include "features/group_settings/presentation/channel_settings_view_model.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"

#include <QPointer>

namespace orvel {

namespace {

// The printed form of a failure, as the page shows it.
QString printed(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

ChannelSettingsViewModel::ChannelSettingsViewModel(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    runDetached(load(), QStringLiteral("[ChannelSettings] load"));
}

QString ChannelSettingsViewModel::name() const
{
    return m_details ? m_details->name.value_or(QString()) : QString();
}

QString ChannelSettingsViewModel::description() const
{
    return m_details ? m_details->description.value_or(QString()) : QString();
}

QString ChannelSettingsViewModel::publicUsername() const
{
    return m_details ? m_details->publicUsername.value_or(QString()) : QString();
}

bool ChannelSettingsViewModel::isOwner() const
{
    return m_details && m_details->myRole == QStringLiteral("OWNER");
}

bool ChannelSettingsViewModel::privileged() const
{
    return isOwner() || (m_details && m_details->myRole == QStringLiteral("ADMIN"));
}

QString ChannelSettingsViewModel::limited(const QString &text, int limit)
{
    // The size counts UTF-16 units: with a limit of 64, a text of 70 units keeps its first 64.
    return text.size() > limit ? text.left(limit) : text;
}

QCoro::Task<> ChannelSettingsViewModel::load()
{
    QPointer<ChannelSettingsViewModel> self(this);
    std::optional<ChannelDetails> details;
    QString failure;
    try {
        // A missing loader takes the same way as a failed request and ends in m_error; calling an
        // empty std::function would throw a less telling exception.
        if (!m_deps.details)
            throw ApiException(std::nullopt, QStringLiteral("error.general"));
        details = co_await m_deps.details(m_deps.channelId);
    } catch (const std::exception &e) {
        failure = printed(e);
    }
    // Members may be touched only after this check, since the object can be destroyed during the
    // await.
    if (!self)
        co_return;
    if (details) {
        m_details = std::move(details);
        // The role is read from m_details, so the record has to be stored before this test.
        if (!privileged()) {
            // Ordinary members have nothing to change here.
            if (m_deps.close)
                m_deps.close();
            co_return;
        }
        if (m_deps.makeShare)
            m_share = m_deps.makeShare(m_deps.channelId, publicUsername(), this);
    } else {
        m_error = failure;
    }
    m_loading = false;
    emit changed();
}

void ChannelSettingsViewModel::save(const QString &name, const QString &description)
{
    // Save and deletion exclude each other. Until the record has arrived privileged() is false,
    // which also keeps early calls out.
    if (m_saving || m_deleting || !privileged() || !m_deps.update)
        return;
    m_saving = true;
    emit changed();
    runDetached(runSave(name.trimmed(), description.trimmed()),
                QStringLiteral("[ChannelSettings] save"));
}

QCoro::Task<> ChannelSettingsViewModel::runSave(QString name, QString description)
{
    QPointer<ChannelSettingsViewModel> self(this);
    std::optional<QString> failure;
    try {
        co_await m_deps.update(m_deps.channelId, name, description);
    } catch (const std::exception &e) {
        failure = printed(e);
    }
    if (!self)
        co_return;
    if (!failure) {
        // The conversation list shows the old name until it is loaded again, so this comes before
        // the page closes.
        if (m_deps.reloadConversations)
            m_deps.reloadConversations();
        if (m_deps.close)
            m_deps.close();
        co_return;
    }
    emit notice(*failure);
    m_saving = false;
    emit changed();
}

void ChannelSettingsViewModel::deleteChannel()
{
    // Stricter than save(): an administrator may edit the channel but gets no further here.
    if (m_deleting || m_saving || !isOwner() || !m_deps.remove)
        return;
    m_deleting = true;
    emit changed();
    runDetached(runDelete(), QStringLiteral("[ChannelSettings] delete"));
}

QCoro::Task<> ChannelSettingsViewModel::runDelete()
{
    QPointer<ChannelSettingsViewModel> self(this);
    std::optional<QString> failure;
    try {
        co_await m_deps.remove(m_deps.channelId);
    } catch (const std::exception &e) {
        failure = printed(e);
    }
    if (!self)
        co_return;
    if (!failure) {
        if (m_deps.reloadConversations)
            m_deps.reloadConversations();
        if (m_deps.go)
            m_deps.go(QStringLiteral("/dashboard/messenger"));
        co_return;
    }
    emit notice(*failure);
    m_deleting = false;
    emit changed();
}

} // namespace orvel
