#pragma once

#include "core/utils/json.h"
#include "features/call_history/presentation/meeting_list.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QQuickItem>

namespace orvel {

class Clock;

enum class MeetingCardState { processing, failed, ready };
MeetingCardState meetingCardState(const std::optional<QString> &status);
QString toString(MeetingCardState state);

// A summary card's text: the first 120 characters and "..." when longer.
QString summaryCardText(const QString &summary);
// What sharing a meeting sends: the title, the summary cut at 200 characters, and the link;
// the link alone without a summary.
QString meetingShareText(const QString &title, const QString &summary, const QString &link);

// The recorded meetings with their summaries. While any of them is processing the list
// reloads every 15 seconds.
class MeetingSummariesViewModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString status READ status NOTIFY loadChanged) // "loading", "failed", "empty", "ready"
    Q_PROPERTY(bool pollPending READ pollPending NOTIFY loadChanged)
public:
    static constexpr qint64 kPollMs = 15000;

    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,        // "Meeting " and the card date
        ParticipantsRole,
        LengthRole,       // "12 мин"; empty without a length
        TasksRole,        // "3 задач"; empty when processing or none
        SummaryRole,      // cut at 120 characters; empty when processing
        ProcessingRole,
        FailedRole,
    };
    Q_ENUM(Role)

    struct Deps
    {
        std::function<QCoro::Task<Json>(QString path)> get;
        Clock *clock = nullptr;
        std::function<void(const QString &meetingId)> openSummary;
    };

    explicit MeetingSummariesViewModel(Deps deps, QObject *parent = nullptr);
    ~MeetingSummariesViewModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString status() const;
    bool pollPending() const { return m_pollTimer != 0; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void open(int row);
    QCoro::Task<> load();

signals:
    void loadChanged();

private:
    struct Meeting
    {
        QString id;
        QString participants;
        QString summary;
        std::optional<qint64> durationSec;
        qint64 actionItems = 0;
        QDateTime createdAt;
        MeetingCardState state = MeetingCardState::ready;
    };
    void cancelPoll();

    Deps m_deps;
    MeetingList<Meeting> m_list;
    quint64 m_generation = 0;
    quint64 m_pollTimer = 0;
};

// One meeting in full: participants, summary, key points, tasks, decisions and transcript.
class MeetingSummaryDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString status READ status NOTIFY loadChanged) // "loading", "failed", "ready"
    Q_PROPERTY(QString participants READ participants NOTIFY loadChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY loadChanged)
    Q_PROPERTY(QStringList keyPoints READ keyPoints NOTIFY loadChanged)
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY loadChanged)
    Q_PROPERTY(QStringList decisions READ decisions NOTIFY loadChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY loadChanged)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY loadChanged)
public:
    struct Deps
    {
        QString meetingId;
        std::function<QCoro::Task<Json>(QString path)> get;
        QString primaryHost;
    };

    explicit MeetingSummaryDetailViewModel(Deps deps, QObject *parent = nullptr);

    QString status() const;
    QString participants() const;
    QString summary() const;
    QStringList keyPoints() const;
    QVariantList tasks() const; // {task, assignee}
    QStringList decisions() const;
    QString transcript() const;

    QString summaryTitle() const;

    Q_INVOKABLE QString shareText() const;
    Q_INVOKABLE void share(QQuickItem *anchor);
    QCoro::Task<> load();

signals:
    void loadChanged();

private:
    Deps m_deps;
    std::optional<Json> m_data;
    bool m_loading = true;
};

} // namespace orvel
