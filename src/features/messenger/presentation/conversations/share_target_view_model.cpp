/*
 * Lists the conversations that can receive shared files and hands the files to the chosen chat
 * room. `choose` goes straight to `handOver` for a conversation without topics; otherwise it
 * fetches the topics, and `pickTopic` finishes the job. Rows are rebuilt from the port's state on
 * each state or language change. `m_handedOver` is shared by all these steps and lets the
 * hand-over happen only once.
 */
#include "share_target_view_model.h"

#include "core/theme/rainbow.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/messenger/domain/sync_records.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "features/messenger/presentation/conversations/conversation_tile_info.h"

#include <QFileInfo>

namespace orvel {

namespace {

QString kindOf(const QVariant &file)
{
    return file.toMap().value(QStringLiteral("kind")).toString();
}

QString pathOf(const QVariant &file)
{
    return file.toMap().value(QStringLiteral("path")).toString();
}

QString localPath(const QString &path)
{
    return path.startsWith(u"file://") ? QUrl(path).toLocalFile() : path;
}

} // namespace

ShareTargetViewModel::ShareTargetViewModel(ConversationsEnvironment env, QVariantList files,
                                           QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_files(std::move(files)),
      m_rows(new MapRowsModel({"title", "letter", "color", "subtitle"}, this))
{
    if (m_env.port)
        connect(m_env.port, &MessengerStatePort::stateChanged, this, &ShareTargetViewModel::refresh);
    // Fallback titles and the file count are localized, so the rows are rebuilt and the signal
    // makes the view read `description` again.
    connect(&m_env.languages(), &Localization::languageChanged, this, [this] {
        refresh();
        emit languageChanged();
    });
    refresh();
}

ShareTargetViewModel::Preview ShareTargetViewModel::preview() const
{
    // The first file alone decides the preview; an empty list or another kind falls back to File.
    if (m_files.isEmpty())
        return File;
    const QString kind = kindOf(m_files.first());
    return kind == u"image" ? Image : kind == u"video" ? Video : File;
}

QUrl ShareTargetViewModel::previewImage() const
{
    if (preview() != Image)
        return {};
    const QString path = localPath(pathOf(m_files.first()));
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString ShareTargetViewModel::description() const
{
    // A single text or link is shown as it stands, since its "path" holds the content. A single
    // file at "/tmp/a.png" shows "a.png", while zero or several files show the localized count.
    if (m_files.size() == 1) {
        const QString kind = kindOf(m_files.first());
        const QString path = pathOf(m_files.first());
        if (kind == u"text" || kind == u"link")
            return path;
        return QFileInfo(localPath(path)).fileName();
    }
    return m_env.texts().shareFilesCount(int(m_files.size()));
}

void ShareTargetViewModel::start()
{
    if (m_env.port)
        m_env.port->add(LoadConversations{});
}

void ShareTargetViewModel::refresh()
{
    if (!m_env.port)
        return;
    const AppLocalizations &texts = m_env.texts();
    std::vector<QVariantMap> rows;
    for (const ConversationEntity &c : filterRecipients(m_env.port->state().conversations)) {
        // Groups are named by their own name, other conversations by the other user; a name that
        // ends up empty gives way to a localized word.
        const QString name = shownName(c.type == u"GROUP" ? c.name.value_or(QString())
                                                          : c.otherUserName.value_or(QString()));
        const QString title = !name.isEmpty()           ? name
                              : c.type == u"GROUP" ? texts.chatGroup()
                                                        : texts.chatDialog();
        // The color follows the title, and the id stands in when the title is empty. "id" is also
        // the key by which the model matches rows between refreshes.
        rows.push_back({{QStringLiteral("id"), c.id},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("letter"), avatarLetterOf(title)},
                        {QStringLiteral("color"), rainbowColorFor(title.isEmpty() ? c.id : title)},
                        {QStringLiteral("subtitle"),
                         cutText(c.lastMessageContent.value_or(QString()), kPreviewTextUnits)}});
    }
    m_rows->apply(std::move(rows));
}

void ShareTargetViewModel::choose(const QString &conversationId)
{
    // Each hand-over closes the root navigator's top page: a second one would close the page
    // below this one.
    if (m_handedOver || !m_env.port)
        return;
    const QList<ConversationEntity> &all = m_env.port->state().conversations;
    const auto it = std::find_if(all.cbegin(), all.cend(),
                                 [&](const ConversationEntity &c) { return c.id == conversationId; });
    // A row may outlast its conversation in the state; such a tap is ignored.
    if (it == all.cend())
        return;
    if (!it->topicsEnabled) {
        handOver(conversationId, std::nullopt, QString());
        return;
    }
    runDetached(fetchTopics(conversationId), QStringLiteral("[conversations] share topics"));
}

// The id is taken by value because the coroutine outlives the caller's string once it suspends.
QCoro::Task<> ShareTargetViewModel::fetchTopics(QString conversationId)
{
    QPointer<ShareTargetViewModel> self(this);
    QVariantList topics;
    try {
        // The throw lands in the catch below, so a missing callable, an unsafe id and a failed
        // request all end the same way: no topics, and a hand-over to the conversation itself.
        if (!m_env.get || !isSafePathSegment(conversationId))
            throw std::runtime_error("no topics here");
        const Json answer = co_await m_env.get(QStringLiteral("/messenger/conversations/")
                                                   + pathSegment(conversationId)
                                                   + QStringLiteral("/topics"),
                                               QueryParams());
        // An answer that is not a list leaves `topics` empty and takes that path too.
        if (answer.is_array()) {
            for (const Json &t : answer) {
                topics << QVariantMap{
                    {QStringLiteral("id"), stringAt(t, "id").value_or(QString())},
                    {QStringLiteral("title"), stringAt(t, "title").value_or(QString())},
                    {QStringLiteral("icon"), stringAt(t, "icon").value_or(QStringLiteral("💬"))}};
            }
        }
    } catch (const std::exception &) {
        topics.clear();
    }
    // During the request the page may have been destroyed, or another tap may have completed the
    // hand-over.
    if (!self || m_handedOver)
        co_return;
    if (topics.isEmpty()) {
        handOver(conversationId, std::nullopt, QString());
        co_return;
    }
    // The conversation is stored with its topics so that `pickTopic` joins an index to the list it
    // came from. Both are set before the signals, as the view reads them in response.
    m_pickerConversation = conversationId;
    m_pickerTopics = topics;
    emit pickerChanged();
    emit pickerRequested();
}

void ShareTargetViewModel::pickTopic(int index)
{
    // An index outside the current topics, such as -1 or the list's size, is ignored.
    if (m_handedOver || index < 0 || index >= m_pickerTopics.size())
        return;
    const QVariantMap topic = m_pickerTopics.at(index).toMap();
    handOver(m_pickerConversation, topic.value(QStringLiteral("id")).toString(),
             topic.value(QStringLiteral("title")).toString());
}

void ShareTargetViewModel::close()
{
    if (m_handedOver)
        return;
    // Closing drops the shared files too, so they are cleared before leaving the page.
    if (m_env.clearSharedFiles)
        m_env.clearSharedFiles();
    // A share page reached by going to it is the root's only page: leave to the list.
    const bool popped = m_env.popRoot && m_env.popRoot();
    if (!popped && m_env.go)
        m_env.go(QStringLiteral("/dashboard/messenger"));
}

void ShareTargetViewModel::handOver(const QString &conversationId,
                                    const std::optional<QString> &topicId,
                                    const QString &topicTitle)
{
    const std::optional<QString> location = chatRoomLocation(conversationId);
    // A conversation without a location returns before the flag is set, which leaves the page open
    // for another choice.
    if (m_handedOver || !location)
        return;
    // Set before any signal or callback runs, so a call coming back from one of them finds the
    // hand-over already taken.
    m_handedOver = true;
    emit handedOverChanged();
    QVariantMap extra{{QStringLiteral("sharedFiles"), m_files}};
    // Without a topic both keys are left out of the map rather than sent empty.
    if (topicId) {
        extra.insert(QStringLiteral("topicId"), *topicId);
        extra.insert(QStringLiteral("topicTitle"), topicTitle);
    }
    if (m_env.clearSharedFiles)
        m_env.clearSharedFiles();
    // Everything the go needs is captured now: the pop may delete this page.
    std::function<void(const QString &, const QVariantMap &)> goWith = m_env.goWith;
    std::function<void(std::function<void()>)> later = m_env.later;
    if (m_env.popRoot)
        m_env.popRoot();
    if (!goWith)
        return;
    // The lambda owns copies of the callable, target and files, so it can run after this object is
    // gone.
    auto go = [goWith, target = *location, extra] { goWith(target, extra); };
    // With `later` the navigation is passed on for it to run; without it the navigation follows
    // the pop directly.
    if (later)
        later(go);
    else
        go();
}

} // namespace orvel
