#pragma once

#include "core/models/keyed_list_model.h"
#include "core/utils/json.h"
#include "features/call_history/domain/call_entry.h"
#include "features/group_calls/presentation/active_group_call_banner_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QQuickItem>

namespace orvel {

class CallHistoryCacheService;
class Clock;
class DioClient;
class MeshCallHistoryRepository;

// The history cards, newest first.
class CallHistoryListModel : public KeyedListModel<CallEntry>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by CallHistoryViewModel")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,            // never empty
        DateLineRole,         // today / yesterday / full date and the time
        DurationRole,         // empty without a length above 0
        MissedRole,           // ring and title in the error colour
        ShowMissedLabelRole,  // missed and not answered by the AI twin
        MeshRole,             // a peer-to-peer call: badge, no call-back
        AvatarUrlRole,        // http or https only, else empty
        InitialRole,          // first letter of the title, upper case
        WithAiRole,           // robot in place of the initial
        AiTwinSummaryRole,    // the twin's summary when it answered
        HasRecordingRole,
        HasSummaryRole,
        RingKeyRole,          // what the ring colour is derived from
    };
    Q_ENUM(Role)

    explicit CallHistoryListModel(std::function<QDateTime()> now, QObject *parent = nullptr)
        : KeyedListModel(parent), m_now(std::move(now))
    {
    }
    QHash<int, QByteArray> roleNames() const override;
    void setEntries(const QList<CallEntry> &entries);
    const CallEntry *entryAt(int row) const;

protected:
    QString recordId(const CallEntry &entry) const override { return entry.id; }
    QVariant roleData(const CallEntry &entry, int role) const override;

private:
    std::function<QDateTime()> m_now;
};

// The calls section: the personal room, the merged history of the service's calls and the
// peer-to-peer ones, and the banner of a running group call. The cached page and room show
// on the first frame; the service's answers replace them as they arrive.
class CallHistoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::CallHistoryListModel *entries READ entries CONSTANT)
    Q_PROPERTY(orvel::ActiveGroupCallBannerModel *banner READ banner CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY historyChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY historyChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY historyChanged)
    Q_PROPERTY(bool roomLoading READ roomLoading NOTIFY roomChanged)
    Q_PROPERTY(bool roomFailed READ roomFailed NOTIFY roomChanged)
    Q_PROPERTY(QString roomLink READ roomLink NOTIFY roomChanged)
    Q_PROPERTY(bool callingBack READ callingBack NOTIFY callingBackChanged)
    Q_PROPERTY(bool creatingRoom READ creatingRoom NOTIFY creatingRoomChanged)
public:
    struct Deps
    {
        CallHistoryCacheService *cache = nullptr;
        DioClient *dio = nullptr;
        MeshCallHistoryRepository *mesh = nullptr; // none: no peer-to-peer calls
        MeshPeerLookup peers;
        Clock *clock = nullptr;
        ActiveGroupCallBannerModel::Deps banner;
        std::function<void(const QString &)> push;
        std::function<void(const QString &)> copyText;
        // Call-back: the process's call lines, the direct conversation with a user (its id)
        // and the invitation of the other side.
        std::function<int()> lineCount;
        std::function<bool()> canAddLine;
        std::function<QCoro::Task<QString>(QString userId)> directConversation;
        std::function<void(const QString &conversationId, const QString &roomName)> sendInvite;
        // The room password prompt: the typed text, none when cancelled. Without one the view
        // asks (`passwordRequested`) and answers through `createTemporaryRoom`.
        std::function<QCoro::Task<std::optional<QString>>()> promptRoomPassword;
        // Pages pushed over the history.
        std::function<void(const QString &entryId)> openDetail;
        std::function<void()> openSummaries;
        std::function<void()> openRecordings;
    };

    explicit CallHistoryViewModel(Deps deps, QObject *parent = nullptr);
    ~CallHistoryViewModel() override;

    CallHistoryListModel *entries() { return &m_list; }
    ActiveGroupCallBannerModel *banner() { return m_banner; }
    bool loading() const { return !m_merged && !m_loadFailed; }
    bool loadFailed() const { return !m_merged && m_loadFailed; }
    bool empty() const { return m_merged && m_merged->isEmpty(); }
    bool roomLoading() const { return !m_room && !m_roomLoaded; }
    bool roomFailed() const { return !m_room && m_roomLoaded; }
    QString roomLink() const { return m_room ? m_room->link : QString(); }
    std::optional<QList<CallEntry>> merged() const { return m_merged; }
    bool callingBack() const { return m_callingBack; }
    bool creatingRoom() const { return m_creatingRoom; }

    // The page and the room again (retry buttons); a pull runs both and then `refreshed()`.
    Q_INVOKABLE void refreshHistory();
    Q_INVOKABLE void refreshPersonalRoom();
    Q_INVOKABLE void pullToRefresh();
    Q_INVOKABLE void copyRoomLink();
    Q_INVOKABLE void enterRoom();
    // The system share sheet with the room's link, anchored at `anchor`.
    Q_INVOKABLE void shareRoomLink(QQuickItem *anchor);
    Q_INVOKABLE void openContacts();
    // Calls the other side of a history row again; a second tap while one runs is ignored.
    Q_INVOKABLE void callBack(int row);
    // A mesh row opens its direct conversation when there is one.
    Q_INVOKABLE void openEntry(int row);
    QCoro::Task<> callBackEntry(CallEntry entry);

    // A temporary meeting room: asks for an optional password, then creates it; the view shows
    // the result sheet on `temporaryRoomCreated`.
    Q_INVOKABLE void createMeeting();
    Q_INVOKABLE void createTemporaryRoom(const QString &typed);
    QCoro::Task<> createTemporaryRoomTask(std::optional<QString> typed);
    Q_INVOKABLE void copyLink(const QString &link);
    Q_INVOKABLE void enterTemporaryRoom(const QString &code);
    // The system share sheet for a link, a moment after the sheet that asked has closed.
    Q_INVOKABLE void shareLink(const QString &link, QQuickItem *anchor);
    Q_INVOKABLE void openMeetingSummaries();
    Q_INVOKABLE void openMeetingRecordings();
    // What the AI twin sheet of a row shows: title, dateLine, summary and the turns
    // ({assistant, label, text}), empty turns left out.
    Q_INVOKABLE QVariantMap aiTwin(int row) const;

    QCoro::Task<> loadHistory();
    QCoro::Task<> loadPersonalRoom();

signals:
    void historyChanged();
    void roomChanged();
    void refreshed();
    void callingBackChanged();
    void creatingRoomChanged();
    void passwordRequested();
    void temporaryRoomCreated(const QString &code, const QString &link, const QString &password);
    void aiTwinRequested(int row);
    // A transient message at the bottom of the window.
    void notice(const QString &text, bool isError);

private:
    struct Room
    {
        QString code;
        QString link;
    };
    static std::optional<Room> roomFrom(const Json &json);
    void hydrateFromCache();
    void setMesh(const QList<Json> &records);
    void recomputeMerged();
    QCoro::Task<> pull();

    Deps m_deps;
    CallHistoryListModel m_list;
    ActiveGroupCallBannerModel *m_banner = nullptr;
    QList<CallEntry> m_serverEntries;
    QList<MeshCallRecord> m_meshEntries;
    std::optional<QList<CallEntry>> m_merged;
    bool m_loadFailed = false;
    std::optional<Room> m_room;
    bool m_roomLoaded = false;
    bool m_callingBack = false;
    bool m_creatingRoom = false;
};

} // namespace orvel
