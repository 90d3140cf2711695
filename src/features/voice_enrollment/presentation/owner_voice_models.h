#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace orvel {

class Clock;
class ClockTimer;
class PcmCapture;
class VoiceAudioDevices;
class VoiceEnrollmentBloc;

// What the sheet draws, one kind per state holder state.
class OwnerVoiceView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("enumeration")
public:
    enum Kind { Idle, Loading, NotEnrolled, Recording, Submitting, Enrolled, Failed };
    Q_ENUM(Kind)
};

// The recording sheet over the opener's state holder: 20 seconds of 16 kHz mono from the
// microphone, written as a WAV file and sent. Its texts are Russian in every language.
class OwnerEnrollmentSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its opener")
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString sendingText READ sendingText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
public:
    static constexpr int kSeconds = 20;
    static constexpr int kSampleRate = 16000;

    struct Deps
    {
        VoiceEnrollmentBloc *bloc = nullptr;
        // null or an empty capture: no microphone.
        std::function<std::unique_ptr<PcmCapture>()> openCapture;
        Clock *clock = nullptr;
        QString tempDir;
    };
    explicit OwnerEnrollmentSheetModel(Deps deps, QObject *parent = nullptr);
    ~OwnerEnrollmentSheetModel() override;

    int kind() const;
    int elapsedSeconds() const { return m_elapsed; }
    QString counterText() const;
    QString failureText() const;
    QString title() const;
    QString explanation() const;
    QString sendingText() const;
    QString cancelText() const;
    QString recordingPath() const { return m_path; }

    Q_INVOKABLE void startRecording();
    // "Отмена": closes with false; a recording not sent is discarded.
    Q_INVOKABLE void cancel();
    // The sheet went away (any way); stops and discards what was not sent.
    Q_INVOKABLE void dismissed();

signals:
    void changed();
    void closeRequested(bool enrolled);
    void snack(const QString &text);

private:
    void tick();
    void stopAndSubmit();
    void discard();

    Deps m_deps;
    std::unique_ptr<PcmCapture> m_capture;
    ClockTimer *m_ticker = nullptr;
    QByteArray m_pcm;
    QString m_path;
    int m_elapsed = 0;
    bool m_closed = false;
};

// The settings row of the owner's voice: its own state holder, checked at once; a tap opens
// the recording sheet or, with a sample stored, the delete confirmation.
class OwnerVoiceTileModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings page")
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(bool enrolled READ enrolled NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY changed)
    Q_PROPERTY(QString deleteConfirm READ deleteConfirm NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(orvel::OwnerEnrollmentSheetModel *sheet READ sheet NOTIFY sheetChanged)
public:
    struct Deps
    {
        std::function<std::unique_ptr<VoiceEnrollmentBloc>()> makeBloc;
        std::function<QString()> languageCode;
        std::function<std::unique_ptr<PcmCapture>()> openCapture;
        Clock *clock = nullptr;
        QString tempDir;
    };
    explicit OwnerVoiceTileModel(Deps deps, QObject *parent = nullptr);
    ~OwnerVoiceTileModel() override;

    int kind() const;
    bool enrolled() const;
    QString title() const;
    QString subtitle() const;
    QString deleteTitle() const;
    QString deleteText() const;
    QString deleteConfirm() const;
    QString cancelText() const;
    OwnerEnrollmentSheetModel *sheet() const { return m_sheet.get(); }
    VoiceEnrollmentBloc *bloc() const { return m_bloc.get(); }

    void setLanguageSource(std::function<QString()> languageCode)
    {
        m_deps.languageCode = std::move(languageCode);
        emit changed();
    }
    // The language changed: texts follow.
    Q_INVOKABLE void refreshTexts() { emit changed(); }
    Q_INVOKABLE void tap();
    Q_INVOKABLE void confirmDelete();
    // The sheet has closed, whatever its result.
    Q_INVOKABLE void sheetClosed();

signals:
    void changed();
    void sheetChanged();
    void openSheet();
    void askDelete();

private:
    bool ru() const;
    QString pick(const char *ru, const char *en) const;

    Deps m_deps;
    std::unique_ptr<VoiceEnrollmentBloc> m_bloc;
    std::unique_ptr<OwnerEnrollmentSheetModel> m_sheet;
};

// The kind of a state holder state, as the views draw it.
int ownerVoiceKind(const VoiceEnrollmentBloc &bloc);

} // namespace orvel
