/*
 * Keeps the state of a searchable channel list and turns it into rows for QML. Typing goes through
 * a restartable pause, while the other entry points call load() directly, and load() asks the
 * environment for channels matching the current text. Each load takes a new number from a shared
 * counter, and only the holder of the latest number may store its answer. Subscribing changes the
 * row first and calls the server afterwards, undoing the change on failure. Changes to the
 * channels end in publish(), which rebuilds the rows before it emits changed().
 */
#include "channel_directory_view_model.h"

#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"

#include <QUrl>

namespace orvel {

// Returns the text exactly as given, not a normalised form. A relative address has no scheme and
// so gives an empty string.
QString webImageAddress(const std::optional<QString> &address)
{
    if (!address || address->isEmpty())
        return {};
    const QUrl url(*address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()
               ? *address
               : QString();
}

ChannelDirectoryViewModel::ChannelDirectoryViewModel(ConversationsEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)),
      m_rows(new MapRowsModel({"name", "letter", "description", "subscribersText", "subscribed",
                               "avatarUrl"},
                              this))
{
    // Without a clock no timer exists, and edit() then only stores the text.
    if (m_env.clock) {
        m_debounce = std::make_unique<ClockTimer>(*m_env.clock);
        m_debounce->setSingleShot(true);
        connect(m_debounce.get(), &ClockTimer::timeout, this,
                [this] { runDetached(load(), QStringLiteral("[conversations] channels")); });
    }
}

ChannelDirectoryViewModel::~ChannelDirectoryViewModel() = default;

ChannelDirectoryViewModel::Body ChannelDirectoryViewModel::body() const
{
    // FirstLoad applies only until one load has ended, even in failure. After that the rows stay
    // visible during a reload, and a failed reload shows Error only when there are no rows to
    // keep.
    if (m_loading && m_firstLoad)
        return FirstLoad;
    if (!m_channels.isEmpty())
        return List;
    return m_error ? Error : Empty;
}

void ChannelDirectoryViewModel::start()
{
    runDetached(load(), QStringLiteral("[conversations] channels"));
}

void ChannelDirectoryViewModel::edit(const QString &text)
{
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
    // Restarts the pause even when the text is the same. Edits at 0 ms and 200 ms lead to one load
    // at 550 ms.
    if (m_debounce)
        m_debounce->start(kDebounceMs);
}

void ChannelDirectoryViewModel::clear()
{
    if (!m_text.isEmpty()) {
        m_text.clear();
        emit textChanged();
    }
    // A pending search still runs and then supersedes this load.
    runDetached(load(), QStringLiteral("[conversations] channels"));
}

void ChannelDirectoryViewModel::refresh()
{
    runDetached(load(), QStringLiteral("[conversations] channels"));
}

QCoro::Task<> ChannelDirectoryViewModel::load()
{
    QPointer<ChannelDirectoryViewModel> self(this);
    // Taking a number makes the loads still waiting outdated.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    emit changed();
    std::optional<QList<ChannelSummary>> answer;
    QString failure;
    try {
        // Thrown inside the try block so that a missing function ends the load through the same
        // error path as a failed call.
        if (!m_env.listChannels)
            throw std::runtime_error("no channel directory");
        answer = co_await m_env.listChannels(m_text.trimmed());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The object may be destroyed during the wait, so self is tested before any member is read. An
    // outdated load leaves m_loading alone, because the newer load will clear it.
    if (!self || generation != m_generation)
        co_return;
    if (answer) {
        m_channels = std::move(*answer);
        for (ChannelSummary &c : m_channels) {
            // The answer may not reflect a subscription made here yet, so the flag is set again.
            // The count is taken as delivered.
            if (m_subscribedHere.contains(c.id))
                c.isSubscribed = true;
        }
    } else {
        m_error = failure;
    }
    // Both flags change before publish(), whose changed() makes the bindings read them.
    m_loading = false;
    m_firstLoad = false;
    publish();
}

void ChannelDirectoryViewModel::subscribe(const QString &channelId)
{
    m_subscribedHere.insert(channelId);
    replace(channelId, [](ChannelSummary &c) {
        c.isSubscribed = true;
        c.subscribersCount += 1;
    });
    runDetached(runSubscribe(channelId), QStringLiteral("[conversations] subscribe"));
}

// The id is taken by value because the coroutine can outlive the caller's string. Success touches
// no member, so self is checked only on failure.
QCoro::Task<> ChannelDirectoryViewModel::runSubscribe(QString channelId)
{
    QPointer<ChannelDirectoryViewModel> self(this);
    try {
        if (!m_env.subscribeToChannel)
            throw std::runtime_error("no channel directory");
        co_await m_env.subscribeToChannel(channelId);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_subscribedHere.remove(channelId);
        replace(channelId, [](ChannelSummary &c) {
            c.isSubscribed = false;
            // A reload may have replaced the raised count in the meantime. If it delivered 0, the
            // result stays 0 and not -1.
            c.subscribersCount = std::max<qint64>(0, c.subscribersCount - 1);
        });
        emit snack(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()), true);
    }
}

void ChannelDirectoryViewModel::open(const QString &channelId)
{
    if (const std::optional<QString> location = chatRoomLocation(channelId); location && m_env.push)
        m_env.push(*location);
}

void ChannelDirectoryViewModel::replace(const QString &channelId,
                                        const std::function<void(ChannelSummary &)> &change)
{
    for (ChannelSummary &c : m_channels) {
        if (c.id == channelId)
            change(c);
    }
    publish();
}

void ChannelDirectoryViewModel::publish()
{
    const AppLocalizations &texts = m_env.texts();
    std::vector<QVariantMap> rows;
    for (const ChannelSummary &c : m_channels) {
        const QString name = c.name.value_or(QString());
        // A missing name shows a dash while an empty one stays empty; both get "?" as their
        // letter.
        rows.push_back({{QStringLiteral("id"), c.id},
                        {QStringLiteral("name"), name.isEmpty() && !c.name ? QStringLiteral("—") : name},
                        {QStringLiteral("letter"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper()},
                        {QStringLiteral("description"), c.description.value_or(QString())},
                        {QStringLiteral("subscribersText"),
                         QString::number(c.subscribersCount) + u' ' + texts.channelsSubscribers()},
                        {QStringLiteral("subscribed"), c.isSubscribed},
                        {QStringLiteral("avatarUrl"), webImageAddress(c.avatarUrl)}});
    }
    m_rows->apply(std::move(rows));
    emit changed();
}

} // namespace orvel
