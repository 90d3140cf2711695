/*
 * Keeps one group's topics in m_topics and turns them into rows for QML. A load replaces the list
 * from the service, while live events and a finished create change it in place; refresh() then
 * rebuilds the rows and emits changed(). Requests run as detached coroutines that hold a QPointer
 * to the model and test it after a suspension before they touch a member. A deletion hides its row
 * through m_hidden first and leaves the final word to the reload that follows.
 */
#include "topics_list_view_model.h"

#include "core/utils/clock.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QLoggingCategory>

namespace orvel {

namespace {

const QString kGeneralTitle = QStringLiteral("Общая");

Json topicRequest(const QString &title, const QString &icon)
{
    return Json{{"title", toStd(title)}, {"icon", toStd(icon)}};
}

} // namespace

TopicsListViewModel::TopicsListViewModel(ConversationsEnvironment env, QString conversationId,
                                         QString conversationName, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_conversationId(std::move(conversationId)),
      m_name(std::move(conversationName)),
      m_rows(new MapRowsModel({"icon", "title", "time", "hasSubtitle", "mark", "senderLabel",
                               "ownLabel", "preview", "unreadCount"},
                              this))
{
    // Rows depend on the current user id in the port's state, so a state change rebuilds them.
    // Without a port, topicSubtitle() gets no user id.
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this, &TopicsListViewModel::refresh);
    // The rows hold the localized word for the user and countText() is localized too, so both must
    // be read again in the new language.
    connect(&m_env.languages(), &Localization::languageChanged, this, &TopicsListViewModel::refresh);
}

QString TopicsListViewModel::countText() const
{
    return m_env.texts().messengerTopicCount(int(m_topics.size()));
}

TopicsListViewModel::Body TopicsListViewModel::body() const
{
    // m_loading starts true and is cleared by the first load, failed or not. Later reloads
    // therefore keep the list on screen instead of going back to Loading.
    if (m_loading)
        return Loading;
    return m_topics.isEmpty() ? Empty : List;
}

void TopicsListViewModel::start()
{
    // A second run would connect the slots again, and one message would then raise unreadCount by
    // two.
    if (m_started)
        return;
    m_started = true;
    load();
    if (m_env.topicEvents) {
        connect(m_env.topicEvents, &TopicEvents::message, this, &TopicsListViewModel::onMessage);
        connect(m_env.topicEvents, &TopicEvents::topicUpdated, this,
                &TopicsListViewModel::onTopicUpdated);
    }
}

std::optional<QString> TopicsListViewModel::topicsPath() const
{
    // The id becomes part of a request path. For an id that fails the check the callers get no
    // path and send nothing.
    if (!isSafePathSegment(m_conversationId))
        return std::nullopt;
    return QStringLiteral("/messenger/conversations/") + pathSegment(m_conversationId)
           + QStringLiteral("/topics");
}

void TopicsListViewModel::load()
{
    // Two loads at once could each find no topic and each create the general one.
    if (m_loadRunning) {
        // Calls made during a load collapse into this one flag: three of them still cause a single
        // further run.
        m_loadAgain = true;
        return;
    }
    runDetached(runLoads(), QStringLiteral("[conversations] topics"));
}

QCoro::Task<> TopicsListViewModel::runLoads()
{
    QPointer<TopicsListViewModel> self(this);
    m_loadRunning = true;
    do {
        // Cleared before the await, so a load() that comes in while loadOnce() is suspended sets
        // it again and the loop condition sees it.
        m_loadAgain = false;
        co_await loadOnce();
        // The loop condition reads a member, so a destroyed model has to leave here, before the
        // condition is evaluated.
        if (!self)
            co_return;
    } while (m_loadAgain);
    m_loadRunning = false;
}

QCoro::Task<> TopicsListViewModel::loadOnce()
{
    QPointer<TopicsListViewModel> self(this);
    // Filled only after the whole answer was read. One malformed topic makes the load fail as a
    // whole, and the previous list stays.
    std::optional<QList<Topic>> loaded;
    try {
        const std::optional<QString> path = topicsPath();
        // Thrown so that a missing path or callback takes the same way as a failed request:
        // logged, then m_loading is cleared below.
        if (!path || !m_env.get || !m_env.postJson)
            throw std::runtime_error("no topics here");
        const Json answer = co_await m_env.get(*path, QueryParams());
        if (!self)
            co_return;
        if (!answer.is_array())
            throw JsonFormatError("topics: expected an array");
        QList<Topic> list;
        for (const Json &item : answer)
            list << Topic::fromMap(item);
        // A group without topics gets a general one, built from the service's answer to the POST
        // because that answer carries its id.
        if (list.isEmpty()) {
            const Json created = co_await m_env.postJson(*path, topicRequest(kGeneralTitle, topicIcons().first()));
            if (!self)
                co_return;
            list << Topic::fromMap(created);
        }
        loaded = std::move(list);
    } catch (const std::exception &e) {
        // The exception can arrive after the model was destroyed; leaving here keeps the lines
        // below the handler off its members.
        if (!self)
            co_return;
        qDebug().noquote() << "[conversations] topics load failed:" << e.what();
    }
    if (loaded) {
        m_topics = std::move(*loaded);
        // Hidden ids last only until a new list arrives, so a topic still present in it shows
        // again. After a failed load they stay hidden.
        m_hidden.clear();
    }
    m_loading = false;
    refresh();
}

bool TopicsListViewModel::create(const QString &title, const QString &icon)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return false;
    // True tells the dialog only that the title was accepted. The request may still fail in
    // runCreate(), which adds no row then.
    runDetached(runCreate(trimmed, icon.isEmpty() ? topicIcons().first() : icon),
                QStringLiteral("[conversations] topic create"));
    return true;
}

// The parameters are taken by value because the coroutine frame must own them: create() returns
// while the request is pending and its local strings are gone.
QCoro::Task<> TopicsListViewModel::runCreate(QString title, QString icon)
{
    QPointer<TopicsListViewModel> self(this);
    const std::optional<QString> path = topicsPath();
    if (!path || !m_env.postJson)
        co_return;
    try {
        const Json answer = co_await m_env.postJson(*path, topicRequest(title, icon));
        if (!self)
            co_return;
        // An answer that fromMap() rejects throws before anything is appended, so the list is
        // unchanged.
        m_topics << Topic::fromMap(answer);
        refresh();
    } catch (const std::exception &) {
        // The dialog is closed already; the user sees no topic appear.
    }
}

void TopicsListViewModel::remove(const QString &topicId)
{
    m_hidden.insert(topicId);
    refresh();
    runDetached(runRemove(topicId), QStringLiteral("[conversations] topic delete"));
}

QCoro::Task<> TopicsListViewModel::runRemove(QString topicId)
{
    QPointer<TopicsListViewModel> self(this);
    // Without a usable id or a delete callback no request is sent, but the reload below still runs
    // and can bring the hidden row back.
    if (isSafePathSegment(topicId) && m_env.del) {
        try {
            co_await m_env.del(QStringLiteral("/messenger/topics/") + pathSegment(topicId));
        } catch (const std::exception &) {
            // The reload brings the topic back when the service kept it.
        }
    }
    // If a load is already running, load() queues another one, so a list requested after the
    // deletion ended has the last word.
    if (self)
        load();
}

void TopicsListViewModel::open(const QString &topicId)
{
    const auto it = std::find_if(m_topics.cbegin(), m_topics.cend(),
                                 [&](const Topic &t) { return t.id == topicId; });
    const std::optional<QString> location = chatRoomLocation(m_conversationId);
    if (it == m_topics.cend() || !location || !m_env.pushAwait)
        return;
    // The values are copied out of m_topics here, so the coroutine does not depend on the iterator
    // once the list changes. Icon "💬" and title "Общая" give "💬 Общая".
    const QVariantMap extra{{QStringLiteral("topicId"), it->id},
                            {QStringLiteral("topicTitle"), it->icon + u' ' + it->title}};
    runDetached(runOpen(*location, extra), QStringLiteral("[conversations] topic open"));
}

QCoro::Task<> TopicsListViewModel::runOpen(QString location, QVariantMap extra)
{
    QPointer<TopicsListViewModel> self(this);
    // Once the push completes, the reload replaces the topics and with them the locally counted
    // unread messages.
    co_await m_env.pushAwait(std::move(location), std::move(extra));
    if (self)
        load();
}

QVariantMap TopicsListViewModel::deleteTexts(const QString &topicId) const
{
    const TopicDeleteTexts texts = topicDeleteTexts(m_env.languages().localeName());
    // Stays empty when the topic is no longer in the list; the other texts are returned all the
    // same.
    QString title;
    for (const Topic &t : m_topics) {
        if (t.id == topicId)
            title = t.title;
    }
    return {{QStringLiteral("title"), texts.title},
            {QStringLiteral("cancel"), texts.cancel},
            {QStringLiteral("confirm"), texts.confirm},
            {QStringLiteral("topicTitle"), title}};
}

void TopicsListViewModel::onMessage(const MessageEntity &message)
{
    if (message.conversationId != m_conversationId || !message.topicId)
        return;
    bool hit = false;
    for (Topic &t : m_topics) {
        if (t.id != *message.topicId)
            continue;
        // The message becomes the topic's preview. Its time may be older or newer than the one
        // shown; arrival decides, not sentAt.
        t.lastMessageContent = message.content;
        t.lastMessageAt = message.sentAt.toQDateTime();
        t.lastMessageSenderName = message.senderName;
        t.lastMessageSenderId = message.senderId;
        t.lastMessageIsDelivered = true;
        t.lastMessageIsRead = false;
        ++t.unreadCount;
        hit = true;
    }
    if (hit)
        refresh();
}

void TopicsListViewModel::onTopicUpdated(const Json &payload)
{
    const std::optional<QString> id = stringAt(payload, "topicId");
    const std::optional<QString> icon = stringAt(payload, "icon");
    // Both texts are required, and an id that matches no loaded topic changes nothing and causes
    // no refresh.
    if (!id || !icon)
        return;
    bool hit = false;
    for (Topic &t : m_topics) {
        if (t.id == *id) {
            t.icon = *icon;
            hit = true;
        }
    }
    if (hit)
        refresh();
}

void TopicsListViewModel::refresh()
{
    const std::optional<QString> user = m_env.port ? m_env.port->state().currentUserId
                                                   : std::optional<QString>();
    const QString you = m_env.texts().chatYou();
    // Read once for the whole pass, so around midnight all rows are judged against the same day.
    const QDateTime now = m_env.clock ? m_env.clock->nowLocal() : QDateTime::currentDateTime();
    std::vector<QVariantMap> rows;
    for (const Topic &t : m_topics) {
        if (m_hidden.contains(t.id))
            continue;
        const TopicSubtitle s = topicSubtitle(t, user, you);
        // The keys are "id" plus the names given to MapRowsModel in the constructor, and the two
        // must stay in step. "mark" crosses as a number, so TopicSubtitle::Mark and the view
        // model's Mark must keep the same order: none 0, sent 1, delivered 2, read 3.
        rows.push_back({{QStringLiteral("id"), t.id},
                        {QStringLiteral("icon"), t.icon},
                        {QStringLiteral("title"), t.title},
                        {QStringLiteral("time"), topicTimeLabel(t.lastMessageAt, now)},
                        {QStringLiteral("hasSubtitle"), t.lastMessageContent.has_value()},
                        {QStringLiteral("mark"), int(s.mark)},
                        {QStringLiteral("senderLabel"), s.label},
                        {QStringLiteral("ownLabel"), s.ownLabel},
                        {QStringLiteral("preview"),
                         cutText(t.lastMessageContent.value_or(QString()), kPreviewTextUnits)},
                        {QStringLiteral("unreadCount"), t.unreadCount}});
    }
    m_rows->apply(std::move(rows));
    emit changed();
}

} // namespace orvel
