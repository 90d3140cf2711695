#pragma once

#include "features/assistant/presentation/assistant_screen_state.h"
#include "features/assistant/presentation/chat/assistant_chat_bloc.h"
#include "features/assistant/presentation/chat/assistant_chat_feed.h"
#include "features/assistant/presentation/chat/assistant_input_bar_model.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace orvel {

class AssistantChatApi;
class AssistantChatLogger;
class AssistantFileOpener;
class VoiceEnrollmentBloc;
class AssistantDraftStorage;
class ClockTimer;
class MessengerRemoteDataSource;
class UrlOpener;

// Everything the assistant screen reaches besides its voice session; tests hand in fakes.
struct AssistantScreenViewDeps
{
    // The voice session's; makeTools, chatLog and chatConversationId are filled by the screen.
    AssistantScreenDeps session;
    // The executor for the screen's voice session and text chat (one, shared by both).
    std::function<std::unique_ptr<AssistantToolRunner>(
        AssistantSessionHooks, std::function<void(const AssistantAction &)>)>
        makeTools;
    AssistantChatApi *chatApi = nullptr;                // none: no text chat
    MessengerRemoteDataSource *messenger = nullptr;     // history, pushes, attachments
    AssistantDraftStorage *drafts = nullptr;            // none: no input bar
    // Uploads the file at the path (streamed); the answer object. May throw.
    std::function<QCoro::Task<Json>(QString path)> uploadFile;
    // Sends the uploaded file as a message of the conversation; may throw.
    std::function<void(const QString &conversationId, const QString &content,
                       const SendMessageOptions &options)>
        sendFileMessage;
    // The unread mail count; may throw.
    std::function<QCoro::Task<qint64>()> mailUnread;
    PushLocation push;
    UrlOpener *opener = nullptr;
    // Where the chat's files are downloaded to ("messenger_files" inside); empty: files do not
    // open.
    QString filesRoot;
    // A new owner-voice state holder per session start; none: the owner is not checked.
    std::function<std::unique_ptr<VoiceEnrollmentBloc>()> makeEnrollment;
};

// The assistant screen: the voice session's views, the text chat beside it in assistant mode,
// the translator's transcript, attachments and the periodic unread mail count.
class AssistantScreenViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::AssistantScreenState *session READ session CONSTANT)
    Q_PROPERTY(orvel::AssistantChatFeedModel *feed READ feed CONSTANT)
    Q_PROPERTY(orvel::AssistantInputBarModel *inputBar READ inputBar CONSTANT)
    Q_PROPERTY(bool hasChat READ hasChat CONSTANT)
    // Which view shows, by the session's state, and whether the translator runs.
    Q_PROPERTY(bool idle READ idle NOTIFY viewChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY viewChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY viewChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY viewChanged)
    Q_PROPERTY(bool translator READ translator NOTIFY viewChanged)
    // No session (no microphone): the text chat and its input bar show on their own.
    Q_PROPERTY(bool chatOnly READ chatOnly NOTIFY viewChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
    Q_PROPERTY(QVariantList translatorRows READ translatorRowsValue NOTIFY translatorChanged)
    Q_PROPERTY(QString pairText READ pairText NOTIFY translatorChanged)
    Q_PROPERTY(QString translatorTitle READ translatorTitle NOTIFY translatorChanged)
    // The owner-voice recording sheet while it is asked for; null otherwise.
    Q_PROPERTY(orvel::OwnerEnrollmentSheetModel *ownerSheet READ ownerSheet NOTIFY ownerSheetChanged)
public:
    static constexpr qint64 kMailRefreshMs = 60000;

    explicit AssistantScreenViewModel(AssistantScreenViewDeps deps, QObject *parent = nullptr);
    ~AssistantScreenViewModel() override;

    AssistantScreenState *session() const { return m_session.get(); }
    AssistantChatFeedModel *feed() const { return m_feed; }
    AssistantInputBarModel *inputBar() const { return m_inputBar; }
    AssistantChatBloc *chat() const { return m_chat; }
    bool hasChat() const { return m_chat != nullptr; }
    bool idle() const { return m_session->connState() == AssistantConnState::Idle; }
    bool connecting() const { return m_session->connState() == AssistantConnState::Connecting; }
    bool connected() const { return m_session->connState() == AssistantConnState::Connected; }
    bool failed() const { return m_session->connState() == AssistantConnState::Error; }
    bool translator() const { return m_session->mode() == AssistantMode::Translator; }
    bool chatOnly() const { return idle() && m_session->waitingForMicrophone(); }
    bool uploading() const { return m_uploading; }
    qint64 mailUnread() const { return m_mailUnread; }
    QList<PendingReplica> pending() const;
    QVariantList translatorRowsValue() const;
    QString pairText() const;
    QString translatorTitle() const;

    Q_INVOKABLE void shown();
    // The input bar's attach: asks the view for a file once the chat knows its conversation.
    Q_INVOKABLE void attachFile();
    // The picker's answer; an empty address is a cancel.
    Q_INVOKABLE void filePicked(const QUrl &file);
    Q_INVOKABLE void actionTapped(int row);
    Q_INVOKABLE void linkTapped(int row, const QString &href);
    // A link in piece `piece` of a long message's whole text.
    Q_INVOKABLE void pieceLinkTapped(const QString &messageId, int piece, const QString &href);
    Q_INVOKABLE void fileTapped(const QString &url, const QString &name);
    Q_INVOKABLE void retryChat();
    OwnerEnrollmentSheetModel *ownerSheet() const { return m_ownerSheet.get(); }
    // The owner-voice sheet closed, with a stored sample or without.
    Q_INVOKABLE void ownerSheetClosed(bool enrolled);
    // True when the owner's voice sample is stored; asks for one (the sheet) when not.
    QCoro::Task<bool> ensureOwnerEnrolled();
    // The screen goes away.
    Q_INVOKABLE void dispose();

    QCoro::Task<> refreshMailUnread();
    QCoro::Task<> upload(QString path);

    // The orb's and ring's painting helpers for QML.
    Q_INVOKABLE qreal ringAngle(qreal t) const;
    Q_INVOKABLE qreal orbScaleAt(qreal pulse, bool speaking) const;

signals:
    // The view opens its file picker.
    void pickFile();
    // A passing notice.
    void notice(const QString &text);
    void uploadingChanged();
    void viewChanged();
    void translatorChanged();
    void mailUnreadChanged();
    void openOwnerSheet();
    void ownerSheetChanged();
    void ownerSheetAnswered(bool enrolled);

private:
    void refreshFeed();
    void onChatState();

    AssistantScreenViewDeps m_deps;
    Clock &m_clock;
    AssistantToolRunner *m_runner = nullptr;
    std::unique_ptr<AssistantVoiceLog> m_voiceLog;
    AssistantChatLogger *m_logger = nullptr;
    AssistantChatBloc *m_chat = nullptr;
    AssistantChatFeedModel *m_feed = nullptr;
    AssistantFileOpener *m_files = nullptr;
    std::unique_ptr<VoiceEnrollmentBloc> m_enrollment;
    std::unique_ptr<OwnerEnrollmentSheetModel> m_ownerSheet;
    AssistantInputBarModel *m_inputBar = nullptr;
    ClockTimer *m_mailTimer = nullptr;
    std::unique_ptr<AssistantScreenState> m_session;
    AssistantChatStatus m_lastStatus = AssistantChatStatus::initial;
    bool m_uploading = false;
    bool m_disposed = false;
    qint64 m_mailUnread = 0;
};

} // namespace orvel
