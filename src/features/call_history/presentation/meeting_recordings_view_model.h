#pragma once

#include "core/utils/json.h"
#include "features/call_history/presentation/recording_requests.h"
#include "features/call_history/presentation/meeting_list.h"
#include "features/call_history/presentation/recording_playback.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QQuickItem>

namespace orvel {

class Clock;

// The user's meeting recordings, each with the one shared player, a download, a share action
// and its transcript row.
class MeetingRecordingsViewModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString status READ status NOTIFY loadChanged) // "loading", "failed", "empty", "ready"
    Q_PROPERTY(QString speedText READ speedText NOTIFY playerChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,          // "Recording " and the date line
        LengthRole,         // "1ч 05м"; empty without a length
        ParticipantsRole,   // names joined with ", "
        HasUrlRole,
        CurrentRole,        // loaded in the player: shows progress and the speed pill
        PlayingRole,
        SliderValueRole,
        SliderEnabledRole,
        PositionRole,
        PlayerLengthRole,
        DownloadingRole,
        TranscriptReadyRole, // the chip
        ProcessingRole,
        TranscribeButtonRole,
    };
    Q_ENUM(Role)

    struct Deps
    {
        std::function<QCoro::Task<Json>(QString path)> get;
        std::function<QCoro::Task<Json>(QString path)> post; // no body
        Clock *clock = nullptr;
        std::unique_ptr<AudioMessagePlayer> player;
        std::function<void(const QString &meetingId)> openSummary;
        std::function<QCoro::Task<QString>(QString url)> download;
        // Where the user wants the downloaded recording saved (the save dialog).
        SaveTargetChooser chooseSaveTarget;
    };

    explicit MeetingRecordingsViewModel(Deps deps, QObject *parent = nullptr);
    ~MeetingRecordingsViewModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString status() const;
    QString speedText() const { return m_playback.speedText(); }
    RecordingPlayback &playback() { return m_playback; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void togglePlay(int row);
    Q_INVOKABLE void seek(int row, double fraction);
    Q_INVOKABLE void cycleSpeed();
    Q_INVOKABLE void downloadRecording(int row);
    Q_INVOKABLE void shareRecording(int row, QQuickItem *anchor);
    Q_INVOKABLE void transcribe(int row);
    Q_INVOKABLE void openTranscript(int row);
    // What the share action sends for a row.
    Q_INVOKABLE QString shareText(int row) const;

    QCoro::Task<> load();
    QCoro::Task<> download(QString id, QString url);
    QCoro::Task<> requestTranscript(QString id);

signals:
    void loadChanged();
    void playerChanged();
    void notice(const QString &text, bool isError);

private:
    struct Recording
    {
        QString id;
        QString participants;
        std::optional<qint64> durationSec;
        QDateTime createdAt;
        QString url;
        QString status;
        bool hasTranscript = false;
        bool hasSummary = false;
    };
    const Recording *at(int row) const;
    QString dateLine(const Recording &r) const;
    void refreshAll();

    Deps m_deps;
    RecordingPlayback m_playback;
    MeetingList<Recording> m_list;
    quint64 m_generation = 0;
    QSet<QString> m_transcribing;
    QSet<QString> m_downloading;
};

} // namespace orvel
