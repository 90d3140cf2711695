/*
 * Declares the view model behind the page of a single call. Its properties are computed from one
 * stored JSON entry and fall into three groups with a signal each: loadChanged for the entry,
 * busyChanged for running requests and playerChanged for the audio. Whatever it needs from outside
 * comes in through a struct of functions and pointers, so it knows neither the HTTP client nor the
 * router directly.
 */
#pragma once

#include "core/utils/json.h"
#include "features/call_history/domain/call_entry.h"
#include "features/call_history/presentation/recording_requests.h"
#include "features/call_history/presentation/recording_playback.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QQuickItem>

namespace orvel {

class Clock;

// One past call: direction, date, length, participants, the meeting summary, the recording
// with its player, its download and a transcription request. While the service is still
// making the summary the entry reloads every 15 seconds.
class CallDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(QString status READ status NOTIFY loadChanged) // "loading", "failed", "ready"
    Q_PROPERTY(bool outgoing READ outgoing NOTIFY loadChanged)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY loadChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY loadChanged)
    Q_PROPERTY(bool withAi READ withAi NOTIFY loadChanged)
    Q_PROPERTY(QVariantList participants READ participants NOTIFY loadChanged)
    Q_PROPERTY(bool showSummary READ showSummary NOTIFY loadChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY loadChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY loadChanged)
    Q_PROPERTY(QString recordingUrl READ recordingUrl NOTIFY loadChanged)
    Q_PROPERTY(bool showTranscriptButton READ showTranscriptButton NOTIFY loadChanged)
    Q_PROPERTY(bool requestingTranscript READ requestingTranscript NOTIFY busyChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY busyChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY playerChanged)
    Q_PROPERTY(bool sliderEnabled READ sliderEnabled NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY playerChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY playerChanged)
    Q_PROPERTY(bool pollPending READ pollPending NOTIFY loadChanged)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY loadChanged)
public:
    // Pause between two loads while the summary is processed, counted from the arrival of the
    // previous answer.
    static constexpr qint64 kPollMs = 15000;

    // Can only be moved, because it holds the player in a unique_ptr. Without get each load fails;
    // without push, openSummary, currentUserId or knownName the matching feature does nothing.
    struct Deps
    {
        QString entryId;
        std::function<QCoro::Task<Json>(QString path)> get;
        std::function<QCoro::Task<Json>(QString path)> post; // no body
        // Not owned. Null means the shared Clock::instance(); a given clock must outlive the view
        // model, whose destructor may still cancel a timer on it.
        Clock *clock = nullptr;
        // Handed on to the playback member during construction.
        std::unique_ptr<AudioMessagePlayer> player;
        // No value means no participant is marked as the user.
        std::function<std::optional<QString>()> currentUserId;
        std::function<void(const QString &location)> push;
        std::function<void(const QString &meetingId)> openSummary;
        // The recording downloaded to a temporary file; its path.
        std::function<QCoro::Task<QString>(QString url)> download;
        // Where the user wants the downloaded recording saved (the save dialog).
        SaveTargetChooser chooseSaveTarget;
        // A participant the service names only by its id takes the name the chat knows.
        CallEntry::KnownName knownName;
    };

    explicit CallDetailViewModel(Deps deps, QObject *parent = nullptr);
    ~CallDetailViewModel() override;

    QString status() const;
    bool outgoing() const;
    QString dateLine() const;
    QString duration() const;
    bool withAi() const;
    QVariantList participants() const;
    bool showSummary() const;
    QString summaryText() const;
    bool processing() const;
    // Empty without a summary or a recording; the player, download and share actions then do
    // nothing.
    QString recordingUrl() const;
    bool showTranscriptButton() const;
    bool requestingTranscript() const { return m_requestingTranscript; }
    bool downloading() const { return m_downloading; }
    bool playing() const;
    double sliderValue() const;
    bool sliderEnabled() const;
    QString positionText() const;
    QString lengthText() const;
    QString speedText() const { return m_playback.speedText(); }
    // True between arming the reload timer and its firing or cancelling.
    bool pollPending() const { return m_pollTimer != 0; }
    // The reference is valid only as long as the view model lives.
    RecordingPlayback &playback() { return m_playback; }

    QString summaryTitle() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void openSummary();
    // Takes the row's index; one out of range or not tappable is ignored.
    Q_INVOKABLE void openParticipant(int index);
    Q_INVOKABLE void togglePlay();
    // A share of the whole length, on the same scale as sliderValue.
    Q_INVOKABLE void seek(double fraction);
    Q_INVOKABLE void cycleSpeed();
    Q_INVOKABLE void downloadRecording();
    Q_INVOKABLE void shareRecording(QQuickItem *anchor);
    Q_INVOKABLE void requestTranscription();

    QCoro::Task<> load();
    QCoro::Task<> download();
    QCoro::Task<> transcribe();

signals:
    void loadChanged();
    void busyChanged();
    void playerChanged();
    void notice(const QString &text, bool isError);

private:
    // Null unless the loaded entry holds a summary object; the pointer lasts until m_entry
    // changes.
    const Json *summary() const;
    void cancelPoll();

    // Must stay declared before m_playback, which is initialised from its player.
    Deps m_deps;
    RecordingPlayback m_playback;
    // Empty while loading and after a failed load; m_loading tells the two apart.
    std::optional<Json> m_entry;
    bool m_loading = true;
    // Number of the latest load; answers to earlier ones are dropped.
    quint64 m_generation = 0;
    // Id of the pending reload timer, with 0 for none.
    quint64 m_pollTimer = 0;
    bool m_requestingTranscript = false;
    bool m_downloading = false;
};

} // namespace orvel
