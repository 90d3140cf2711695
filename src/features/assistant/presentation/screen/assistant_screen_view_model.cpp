#include "assistant_screen_view_model.h"

#include "assistant_screen_logic.h"
#include "core/audio/pcm_audio.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/clock.h"
#include "core/utils/json_integer.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/presentation/chat/assistant_chat_logger.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"
#include "l10n/localization.h"
#include "qml/link_gate.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace orvel {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

std::optional<QString> textOf(const Json &answer, const char *key)
{
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string())
        return std::nullopt;
    return QString::fromStdString(answer[key].get<std::string>());
}

std::optional<qint64> numberOf(const Json &answer, const char *key)
{
    if (!answer.is_object() || !answer.contains(key))
        return std::nullopt;
    return integerFromJson(answer[key], {.dropFraction = true});
}

// The voice session's lines go to the chat logger, which stores them in the conversation.
class LoggerVoiceLog final : public AssistantVoiceLog
{
public:
    explicit LoggerVoiceLog(AssistantChatLogger &logger) : m_logger(logger) {}
    void addUser(const QString &text, const QString &itemId) override
    {
        m_logger.addUser(text, itemId);
    }
    void addAssistant(const QString &text) override { m_logger.addAssistant(text); }
    void addAction(const Json &action, const QString &title) override
    {
        if (const auto parsed = AssistantAction::fromMetadata(Json{{"action", action}}))
            m_logger.addAction(*parsed, title);
    }
    void dropByItemId(const QString &itemId) override { m_logger.dropByItemId(itemId); }
    void flushNow() override { runDetached(m_logger.flushNow(), QStringLiteral("assistant log")); }

private:
    AssistantChatLogger &m_logger;
};

// The chat's history: the first page of the conversation, oldest first.
QCoro::Task<QList<MessageEntity>> loadHistory(QPointer<MessengerRemoteDataSource> messenger,
                                              QString conversationId)
{
    if (!messenger)
        co_return QList<MessageEntity>();
    const Json page = co_await messenger->getMessages(conversationId);
    QList<MessageEntity> out;
    if (page.is_object() && page.contains("messages") && page["messages"].is_array()) {
        for (const Json &m : page["messages"])
            out.prepend(MessageEntity::fromJson(m));
    }
    co_return out;
}

QCoro::Task<QString> runOn(AssistantToolRunner *runner, QString name, Json args,
                           QString answerId)
{
    if (!runner)
        co_return QStringLiteral("Unknown tool: ") + name;
    // The text chat's turns start with what the user typed.
    QCoro::Task<QString> run =
        runner->execute(std::move(name), std::move(args), ToolTurn::User, std::move(answerId));
    co_return co_await std::move(run);
}

} // namespace

AssistantScreenViewModel::AssistantScreenViewModel(AssistantScreenViewDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_clock(m_deps.session.clock ? *m_deps.session.clock : Clock::instance())
{
    QPointer<AssistantScreenViewModel> self(this);
    if (m_deps.chatApi) {
        AssistantChatApi *api = m_deps.chatApi;
        m_logger = new AssistantChatLogger(
            [api](QList<Json> entries) { return api->logEntries(std::move(entries)); }, m_clock,
            this);
        m_voiceLog = std::make_unique<LoggerVoiceLog>(*m_logger);
        m_deps.session.chatLog = m_voiceLog.get();
    }
    if (m_deps.makeTools) {
        m_deps.session.makeTools = [self, make = m_deps.makeTools](
                                       AssistantSessionHooks hooks,
                                       std::function<void(const AssistantAction &)> onAction) {
            std::unique_ptr<AssistantToolRunner> runner = make(std::move(hooks), std::move(onAction));
            if (self)
                self->m_runner = runner.get();
            return runner;
        };
    }
    if (m_deps.makeEnrollment) {
        m_deps.session.ensureOwnerEnrolled = [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->ensureOwnerEnrolled();
        };
    }
    m_deps.session.chatConversationId = [self]() -> std::optional<QString> {
        return self && self->m_chat ? self->m_chat->state().conversationId : std::nullopt;
    };
    m_session = std::make_unique<AssistantScreenState>(m_deps.session);

    m_feed = new AssistantChatFeedModel(this);
    if (!m_deps.filesRoot.isEmpty()) {
        UrlOpener &opener = m_deps.opener ? *m_deps.opener : UrlOpener::instance();
        m_files = new AssistantFileOpener(opener, m_deps.filesRoot, this);
        connect(m_files, &AssistantFileOpener::downloadingChanged, m_feed,
                &AssistantChatFeedModel::setDownloading);
        connect(m_files, &AssistantFileOpener::progress, m_feed,
                &AssistantChatFeedModel::setDownloadProgress);
        connect(m_files, &AssistantFileOpener::failed, this, [this](const QString &url) {
            m_feed->setDownloadFailed(url, true);
            emit notice(texts().chatFileDownloadError());
        });
        connect(m_files, &AssistantFileOpener::refused, this,
                [this] { emit notice(texts().chatFileRefused()); });
        connect(m_files, &AssistantFileOpener::notice, this, &AssistantScreenViewModel::notice);
    }
    if (m_deps.chatApi) {
        QPointer<MessengerRemoteDataSource> messenger(m_deps.messenger);
        m_chat = new AssistantChatBloc(
            *m_deps.chatApi,
            [self](QString name, Json args, QString answerId) {
                return runOn(self ? self->m_runner : nullptr, std::move(name), std::move(args),
                             std::move(answerId));
            },
            [self]() -> QString {
                if (!self || !self->m_deps.session.systemPrompt)
                    return QString();
                const AssistantScreenState &s = *self->m_session;
                const QString code = self->m_deps.session.languageCode
                    ? self->m_deps.session.languageCode()
                    : QStringLiteral("ru");
                return self->m_deps.session.systemPrompt(code, s.nameChosen(), s.preferredName());
            },
            [messenger](QString id) { return loadHistory(messenger, std::move(id)); },
            m_deps.messenger, this);
        connect(m_chat, &AssistantChatBloc::stateChanged, this,
                &AssistantScreenViewModel::onChatState);
        m_chat->add(AssistantChatStarted{});
    }
    if (m_deps.drafts) {
        m_inputBar = new AssistantInputBarModel(*m_deps.drafts, m_clock, this);
        connect(m_inputBar, &AssistantInputBarModel::sendRequested, this, [this](const QString &t) {
            if (m_chat)
                m_chat->add(AssistantChatTextSent{t});
        });
        connect(m_inputBar, &AssistantInputBarModel::attachRequested, this,
                &AssistantScreenViewModel::attachFile);
    }
    QAbstractItemModel *transcript = m_session->transcriptModel();
    connect(transcript, &QAbstractItemModel::modelReset, this,
            &AssistantScreenViewModel::refreshFeed);
    connect(transcript, &QAbstractItemModel::rowsInserted, this,
            &AssistantScreenViewModel::refreshFeed);
    connect(transcript, &QAbstractItemModel::rowsRemoved, this,
            &AssistantScreenViewModel::refreshFeed);
    connect(transcript, &QAbstractItemModel::dataChanged, this,
            &AssistantScreenViewModel::refreshFeed);
    connect(m_session.get(), &AssistantScreenState::changed, this,
            &AssistantScreenViewModel::translatorChanged);
    connect(m_session.get(), &AssistantScreenState::changed, this,
            &AssistantScreenViewModel::viewChanged);
    refreshFeed();

    m_mailTimer = new ClockTimer(m_clock, this);
    m_mailTimer->setInterval(kMailRefreshMs);
    connect(m_mailTimer, &ClockTimer::timeout, this,
            [this] { runDetached(refreshMailUnread(), QStringLiteral("[Assistant] mail count")); });
    if (m_deps.mailUnread) {
        runDetached(refreshMailUnread(), QStringLiteral("[Assistant] mail count"));
        m_mailTimer->start();
    }
}

AssistantScreenViewModel::~AssistantScreenViewModel()
{
    dispose();
}

void AssistantScreenViewModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_mailTimer->stop();
    if (m_inputBar)
        m_inputBar->dispose();
    m_session->dispose();
    // A waiting owner check resumes with "not enrolled" (the session has stopped by now).
    if (m_enrollment)
        emit m_enrollment->stateChanged();
    ownerSheetClosed(false);
    if (m_chat)
        m_chat->close();
    if (m_logger)
        m_logger->dispose();
}

QList<PendingReplica> AssistantScreenViewModel::pending() const
{
    return pendingReplicas(m_session->transcript().lines(),
                           m_chat ? m_chat->state().messages : QList<MessageEntity>());
}

void AssistantScreenViewModel::refreshFeed()
{
    m_feed->update(m_chat ? m_chat->state() : AssistantChatState{}, pending());
    emit translatorChanged();
}

void AssistantScreenViewModel::onChatState()
{
    const AssistantChatState &state = m_chat->state();
    if (state.status == AssistantChatStatus::error && m_lastStatus != AssistantChatStatus::error)
        emit notice(state.error == QStringLiteral("tool_loop_limit") ? texts().assistantToolLoopError()
                                                                    : texts().assistantError());
    m_lastStatus = state.status;
    if (m_inputBar)
        m_inputBar->setEnabled(state.status != AssistantChatStatus::sending);
    refreshFeed();
}

QVariantList AssistantScreenViewModel::translatorRowsValue() const
{
    QVariantList out;
    for (const TranslatorRow &r :
         translatorRows(m_session->transcript().lines(), m_session->langA(), m_session->langB()))
        out.append(QVariantMap{{QStringLiteral("user"), r.user},
                               {QStringLiteral("text"), r.text},
                               {QStringLiteral("flag"), r.flag},
                               {QStringLiteral("answer"), r.answer},
                               {QStringLiteral("answerFlag"), r.answerFlag}});
    return out;
}

namespace {

bool interfaceIsRussian(const AssistantScreenDeps &deps)
{
    return deps.languageCode && deps.languageCode() == u"ru";
}

} // namespace

QString AssistantScreenViewModel::pairText() const
{
    if (m_session->langA() && m_session->langB())
        return langDisplay(m_session->langA()) + QStringLiteral(" ⇄ ")
            + langDisplay(m_session->langB());
    return interfaceIsRussian(m_deps.session) ? QStringLiteral("определяю языки…")
                                              : QStringLiteral("detecting languages…");
}

QString AssistantScreenViewModel::translatorTitle() const
{
    return interfaceIsRussian(m_deps.session) ? QStringLiteral("Переводчик")
                                              : QStringLiteral("Translator");
}

void AssistantScreenViewModel::shown()
{
    m_session->shown();
}

void AssistantScreenViewModel::attachFile()
{
    if (m_disposed || !m_chat || !m_chat->state().conversationId || m_uploading)
        return;
    emit pickFile();
}

void AssistantScreenViewModel::filePicked(const QUrl &file)
{
    if (m_disposed || m_uploading || !file.isLocalFile())
        return;
    runDetached(upload(file.toLocalFile()), QStringLiteral("[Assistant] attachment"));
}

QCoro::Task<> AssistantScreenViewModel::upload(QString path)
{
    if (m_uploading || !m_chat || !m_chat->state().conversationId || !m_deps.uploadFile)
        co_return;
    const QString conversationId = *m_chat->state().conversationId;
    QPointer<AssistantScreenViewModel> self(this);
    m_uploading = true;
    if (m_inputBar)
        m_inputBar->setUploading(true);
    emit uploadingChanged();
    bool failed = false;
    try {
        const Json answer = co_await m_deps.uploadFile(path);
        if (!self)
            co_return;
        const QString name = textOf(answer, "fileName").value_or(QFileInfo(path).fileName());
        SendMessageOptions options;
        options.fileUrl = textOf(answer, "fileUrl");
        options.fileSize = numberOf(answer, "fileSize");
        options.fileType = textOf(answer, "fileType");
        options.s3Key = textOf(answer, "s3Key");
        options.thumbnailSmallUrl = textOf(answer, "thumbnailSmallUrl");
        options.thumbnailMediumUrl = textOf(answer, "thumbnailMediumUrl");
        options.thumbnailLargeUrl = textOf(answer, "thumbnailLargeUrl");
        options.fileRecordId = textOf(answer, "fileRecordId");
        options.fileName = name;
        if (!m_deps.sendFileMessage)
            throw std::runtime_error("no messenger");
        m_deps.sendFileMessage(conversationId, name, options);
        m_chat->add(AssistantChatTextSent{attachedFileNote(name)});
    } catch (const std::exception &e) {
        failed = true;
        qCWarning(lcMain).noquote() << "[Assistant] attachment failed:" << e.what();
    }
    if (!self)
        co_return;
    if (failed)
        emit notice(texts().assistantError());
    m_uploading = false;
    if (m_inputBar)
        m_inputBar->setUploading(false);
    emit uploadingChanged();
}

void AssistantScreenViewModel::actionTapped(int row)
{
    const std::optional<AssistantAction> action = m_feed->actionAt(row);
    if (!action)
        return;
    UrlOpener *opener = m_deps.opener ? m_deps.opener : &UrlOpener::instance();
    const PushLocation push = m_deps.push ? m_deps.push : PushLocation([](const QString &, const QVariant &) {});
    // The found page passes the same link check as every link the assistant shows.
    const OpenWebLink openWeb = [opener](const QString &text, const QUrl &url) {
        LinkGate::instance().open(text, url, *opener);
    };
    if (!navigateToAssistantAction(*action, push, openWeb))
        emit notice(texts().assistantActionUnavailable());
}

void AssistantScreenViewModel::linkTapped(int row, const QString &href)
{
    const std::optional<QUrl> url = m_feed->linkOf(row, href);
    if (!url)
        return;
    LinkGate::instance().open(url->toString(QUrl::FullyDecoded), *url,
                              m_deps.opener ? *m_deps.opener : UrlOpener::instance());
}

void AssistantScreenViewModel::pieceLinkTapped(const QString &messageId, int piece,
                                               const QString &href)
{
    const std::optional<QUrl> url = m_feed->pieceLinkOf(messageId, piece, href);
    if (!url)
        return;
    LinkGate::instance().open(url->toString(QUrl::FullyDecoded), *url,
                              m_deps.opener ? *m_deps.opener : UrlOpener::instance());
}

void AssistantScreenViewModel::fileTapped(const QString &url, const QString &name)
{
    if (!m_files || m_files->isDownloading(url))
        return;
    // The message's size of the file: a cut answer is then never kept as whole.
    const std::optional<qint64> size = m_feed ? m_feed->fileSizeOf(url) : std::nullopt;
    auto open = [](QPointer<AssistantFileOpener> files, QString url, QString name,
                   std::optional<qint64> size) -> QCoro::Task<> {
        if (files)
            co_await files->open(std::move(url), std::move(name), size);
    };
    runDetached(open(m_files, url, name, size), QStringLiteral("assistant file"));
}

QCoro::Task<bool> AssistantScreenViewModel::ensureOwnerEnrolled()
{
    QPointer<AssistantScreenViewModel> self(this);
    // One check at a time; a new session start replaces a finished one.
    if (m_ownerSheet)
        co_return false;
    m_enrollment = m_deps.makeEnrollment();
    VoiceEnrollmentBloc *bloc = m_enrollment.get();
    const auto settled = [bloc] {
        const enrollment::State &s = bloc->state();
        return std::holds_alternative<enrollment::Enrolled>(s)
            || std::holds_alternative<enrollment::NotEnrolled>(s)
            || std::holds_alternative<enrollment::Failed>(s);
    };
    bloc->add(enrollment::Check{});
    while (!settled()) {
        co_await qCoro(bloc, &VoiceEnrollmentBloc::stateChanged);
        if (!self || m_disposed || m_enrollment.get() != bloc)
            co_return false;
    }
    if (std::holds_alternative<enrollment::Enrolled>(bloc->state()))
        co_return true;
    // Without a microphone nothing could be recorded: the user is not asked now.
    VoiceAudioDevices *devices = m_deps.session.audioDevices;
    if (std::holds_alternative<enrollment::Failed>(bloc->state()) || m_disposed || !devices
        || !devices->hasInput())
        co_return false;
    OwnerEnrollmentSheetModel::Deps d;
    d.bloc = bloc;
    d.openCapture = [devices] { return devices->openCapture(); };
    d.clock = &m_clock;
    d.tempDir = m_deps.session.tempDir;
    m_ownerSheet = std::make_unique<OwnerEnrollmentSheetModel>(std::move(d));
    emit ownerSheetChanged();
    emit openOwnerSheet();
    const bool enrolled = co_await qCoro(this, &AssistantScreenViewModel::ownerSheetAnswered);
    co_return self && enrolled;
}

void AssistantScreenViewModel::ownerSheetClosed(bool enrolled)
{
    if (!m_ownerSheet)
        return;
    m_ownerSheet->dismissed();
    // The view may still read the sheet's model while it closes.
    m_ownerSheet.release()->deleteLater();
    emit ownerSheetChanged();
    emit ownerSheetAnswered(enrolled);
}

void AssistantScreenViewModel::retryChat()
{
    if (m_chat)
        m_chat->add(AssistantChatStarted{});
}

QCoro::Task<> AssistantScreenViewModel::refreshMailUnread()
{
    if (!m_deps.mailUnread)
        co_return;
    QPointer<AssistantScreenViewModel> self(this);
    try {
        const qint64 count = co_await m_deps.mailUnread();
        if (!self || self->m_disposed || count == self->m_mailUnread)
            co_return;
        self->m_mailUnread = count;
        emit self->mailUnreadChanged();
    } catch (const std::exception &) {
        // The old count stays.
    }
}

qreal AssistantScreenViewModel::ringAngle(qreal t) const
{
    return connectingRingAngle(t);
}

qreal AssistantScreenViewModel::orbScaleAt(qreal pulse, bool speaking) const
{
    return orbScale(pulse, speaking);
}

} // namespace orvel
