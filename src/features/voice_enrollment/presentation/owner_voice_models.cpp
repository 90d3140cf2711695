/*
 * Drives the settings row of the owner's voice and the recording sheet it opens. Both work on one
 * state holder, which the row owns and the sheet only points to: they send it events and redraw
 * when it reports a change. The sheet collects microphone samples in memory, writes them as a WAV
 * file when its counter has run out, and hands the path over with Submit. Whatever has not been
 * handed over is dropped when the sheet is cancelled, dismissed or destroyed.
 */
#include "features/voice_enrollment/presentation/owner_voice_models.h"

#include "core/audio/pcm_audio.h"
#include "core/storage/whole_file.h"
#include "core/utils/clock.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "l10n/localization.h"

#include <QDir>
#include <QFile>

namespace orvel {

// Idle is split in two by its loading flag; the other states map one to one. Failed is reached by
// elimination, so a state newly added to the variant would be drawn as Failed until it gets a test
// here.
int ownerVoiceKind(const VoiceEnrollmentBloc &bloc)
{
    using namespace enrollment;
    const State &state = bloc.state();
    if (const auto *idle = std::get_if<Idle>(&state))
        return idle->loading ? OwnerVoiceView::Loading : OwnerVoiceView::Idle;
    if (std::holds_alternative<NotEnrolled>(state))
        return OwnerVoiceView::NotEnrolled;
    if (std::holds_alternative<Recording>(state))
        return OwnerVoiceView::Recording;
    if (std::holds_alternative<Submitting>(state))
        return OwnerVoiceView::Submitting;
    if (std::holds_alternative<Enrolled>(state))
        return OwnerVoiceView::Enrolled;
    return OwnerVoiceView::Failed;
}

OwnerEnrollmentSheetModel::OwnerEnrollmentSheetModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    // Reaching Enrolled closes the sheet with true. m_closed is set before the signal, so a
    // further change, or a cancel() called in response, does not ask to close a second time.
    connect(m_deps.bloc, &VoiceEnrollmentBloc::stateChanged, this, [this] {
        emit changed();
        if (!m_closed && std::holds_alternative<enrollment::Enrolled>(m_deps.bloc->state())) {
            m_closed = true;
            emit closeRequested(true);
        }
    });
    m_ticker = new ClockTimer(*m_deps.clock, this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &ClockTimer::timeout, this, &OwnerEnrollmentSheetModel::tick);
}

// Covers a sheet destroyed while it records: the capture is stopped and the unsent file removed.
OwnerEnrollmentSheetModel::~OwnerEnrollmentSheetModel()
{
    discard();
}

int OwnerEnrollmentSheetModel::kind() const
{
    return ownerVoiceKind(*m_deps.bloc);
}

// With 7 seconds counted this reads "7 / 20 сек".
QString OwnerEnrollmentSheetModel::counterText() const
{
    return QString::number(m_elapsed) + QStringLiteral(" / ") + QString::number(kSeconds)
        + QStringLiteral(" сек");
}

QString OwnerEnrollmentSheetModel::failureText() const
{
    const auto *failed = std::get_if<enrollment::Failed>(&m_deps.bloc->state());
    return failed ? QStringLiteral("Ошибка: ") + failed->message : QString();
}

QString OwnerEnrollmentSheetModel::title() const
{
    return QStringLiteral("Запиши свой голос");
}

QString OwnerEnrollmentSheetModel::explanation() const
{
    return QStringLiteral("Это нужно, чтобы ассистент реагировал только на тебя. Скажи что-то "
                          "на 20 секунд — например, прочитай два предложения из новостей или "
                          "опиши свой день.");
}

QString OwnerEnrollmentSheetModel::sendingText() const
{
    return QStringLiteral("Отправляю…");
}

QString OwnerEnrollmentSheetModel::cancelText() const
{
    return QStringLiteral("Отмена");
}

void OwnerEnrollmentSheetModel::startRecording()
{
    // A held m_capture means a recording is running, so a repeated tap changes nothing.
    if (m_capture || m_closed)
        return;
    // An unset opener and one that returns nothing both end as a null capture, which is thrown
    // below to share the message of a failed start.
    std::unique_ptr<PcmCapture> capture = m_deps.openCapture ? m_deps.openCapture() : nullptr;
    try {
        if (!capture)
            throw std::runtime_error("no microphone");
        connect(capture.get(), &PcmCapture::chunk, this,
                [this](const QByteArray &pcm) { m_pcm.append(pcm); });
        capture->start(PcmFormat{kSampleRate, 1});
    } catch (const std::exception &) {
        // A capture that cannot start reads as a refused microphone.
        emit snack(QStringLiteral("Микрофон не разрешён"));
        return;
    }
    // The capture is kept only once it has started. A failed one dies with the local variable and
    // leaves m_capture null, so the next tap can try again.
    m_capture = std::move(capture);
    m_pcm.clear();
    // The clock's milliseconds keep the names of successive recordings apart. Nothing is written
    // at this path until stopAndSubmit().
    m_path = QDir(m_deps.tempDir).filePath(QStringLiteral("owner_enroll_")
                                           + QString::number(m_deps.clock->nowMs())
                                           + QStringLiteral(".wav"));
    m_elapsed = 0;
    emit changed();
    m_deps.bloc->add(enrollment::StartRecording{});
    m_ticker->start();
}

// Ticks 1 to 20 raise the counter; the 21st finds m_elapsed at 20 and ends the recording, so "20 /
// 20" stays visible for one interval before the upload.
void OwnerEnrollmentSheetModel::tick()
{
    if (m_elapsed < kSeconds) {
        ++m_elapsed;
        emit changed();
        return;
    }
    m_ticker->stop();
    stopAndSubmit();
}

void OwnerEnrollmentSheetModel::stopAndSubmit()
{
    if (!m_capture)
        return;
    // The microphone is released before the checks below, so it is not held on an early return
    // either, and startRecording() becomes possible again.
    m_capture->stop();
    m_capture.reset();
    if (m_path.isEmpty() || m_closed)
        return;
    QDir().mkpath(m_deps.tempDir);
    // The owner's voice is readable by the owner only while it waits for its upload, and sent
    // only whole: a recording the disk cut would enrol a part of it.
    try {
        writeWholeFile(m_path, makeWav(m_pcm, kSampleRate));
    } catch (const FileNotKeptError &e) {
        // Reset takes the place of Submit here, so no upload is requested for a file that was not
        // kept whole.
        m_deps.bloc->add(enrollment::Reset{});
        const AppLocalizations &texts = Localization::instance().current();
        emit snack(e.cause() == FileNotKeptError::Cause::DiskFull ? texts.fileNotSavedDiskFull()
                                                                  : texts.chatSavingError());
        // m_path stays set, so a later discard() also clears whatever may lie at that path.
        return;
    }
    // From here on the file alone carries the recording. m_path is emptied as it is handed over;
    // otherwise closing the sheet would make discard() delete the file during its upload.
    m_pcm.clear();
    // The state holder deletes the file once the upload has ended.
    m_deps.bloc->add(enrollment::Submit{std::exchange(m_path, QString())});
}

// May run repeatedly, as it does when cancel() is followed by dismissed() and the destructor: the
// capture is reset and the path emptied on the first run, leaving the later ones nothing to do.
void OwnerEnrollmentSheetModel::discard()
{
    m_ticker->stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    m_pcm.clear();
    // The path is set when recording starts, so the file may not exist yet; remove() then just
    // returns false.
    if (!m_path.isEmpty())
        QFile::remove(std::exchange(m_path, QString()));
}

// m_closed is set first, so a tick or state change arriving during the clean-up can neither submit
// nor request another close.
void OwnerEnrollmentSheetModel::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    discard();
    emit closeRequested(false);
}

// Unlike cancel() this emits no closeRequested, since the sheet is already gone, and it does its
// work even if m_closed was set before.
void OwnerEnrollmentSheetModel::dismissed()
{
    m_closed = true;
    discard();
}

// makeBloc is called from m_deps, not from the moved-out parameter; this relies on m_deps being
// declared before m_bloc.
OwnerVoiceTileModel::OwnerVoiceTileModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_bloc(m_deps.makeBloc())
{
    // Connected before Check is sent, so a state change made while the event is being added still
    // reaches the view.
    connect(m_bloc.get(), &VoiceEnrollmentBloc::stateChanged, this, &OwnerVoiceTileModel::changed);
    m_bloc->add(enrollment::Check{});
}

OwnerVoiceTileModel::~OwnerVoiceTileModel()
{
    // The sheet holds a plain pointer to m_bloc and must therefore go before it.
    m_sheet.reset();
}

// Only the exact code "ru" counts; a missing language source or a code such as "ru_RU" gives the
// English texts.
bool OwnerVoiceTileModel::ru() const
{
    return m_deps.languageCode && m_deps.languageCode() == QStringLiteral("ru");
}

QString OwnerVoiceTileModel::pick(const char *ruText, const char *enText) const
{
    return QString::fromUtf8(ru() ? ruText : enText);
}

int OwnerVoiceTileModel::kind() const
{
    return ownerVoiceKind(*m_bloc);
}

bool OwnerVoiceTileModel::enrolled() const
{
    return kind() == OwnerVoiceView::Enrolled;
}

QString OwnerVoiceTileModel::title() const
{
    return pick("Голос владельца", "Owner voice");
}

// The default branch also serves Idle, Recording and Submitting, so the row reads as not enrolled
// while the sheet is at work.
QString OwnerVoiceTileModel::subtitle() const
{
    switch (kind()) {
    case OwnerVoiceView::Loading:
        return pick("Проверка…", "Checking…");
    case OwnerVoiceView::Enrolled:
        return pick("Записан — ассистент реагирует только на ваш голос",
                    "Enrolled — the assistant reacts to your voice only");
    case OwnerVoiceView::Failed:
        return pick("Ошибка проверки статуса", "Status check failed");
    default:
        return pick("Не записан — ассистент отвечает любому голосу",
                    "Not enrolled — the assistant answers any voice");
    }
}

QString OwnerVoiceTileModel::deleteTitle() const
{
    return pick("Удалить запись голоса?", "Delete voice sample?");
}

QString OwnerVoiceTileModel::deleteText() const
{
    return pick("Ассистент перестанет различать ваш голос и будет отвечать любому. Запись можно "
                "сделать заново в любой момент.",
                "The assistant will stop recognising your voice and answer anyone. You can "
                "re-record at any time.");
}

QString OwnerVoiceTileModel::deleteConfirm() const
{
    return pick("Удалить", "Delete");
}

QString OwnerVoiceTileModel::cancelText() const
{
    return pick("Отмена", "Cancel");
}

// Loading ignores the tap because it is not yet known which of the two actions applies. Any state
// other than Loading and Enrolled opens the sheet, a failed status check included.
void OwnerVoiceTileModel::tap()
{
    const int k = kind();
    if (k == OwnerVoiceView::Loading)
        return;
    if (k == OwnerVoiceView::Enrolled) {
        emit askDelete();
        return;
    }
    m_sheet = std::make_unique<OwnerEnrollmentSheetModel>(OwnerEnrollmentSheetModel::Deps{
        m_bloc.get(), m_deps.openCapture, m_deps.clock, m_deps.tempDir});
    // The view learns of the new model before it is told to open the sheet, so the sheet finds its
    // model in place.
    emit sheetChanged();
    emit openSheet();
}

void OwnerVoiceTileModel::confirmDelete()
{
    m_bloc->add(enrollment::Delete{});
}

// release() empties m_sheet before sheetChanged, so a binding that reads the property again gets
// null while the old model lives on until the event loop deletes it. Check is then sent even when
// there was no sheet, because the shared state holder may still be in a state the sheet left
// behind.
void OwnerVoiceTileModel::sheetClosed()
{
    if (m_sheet) {
        m_sheet->dismissed();
        // The view may still read the sheet's model while it closes.
        m_sheet.release()->deleteLater();
        emit sheetChanged();
    }
    m_bloc->add(enrollment::Check{});
}

} // namespace orvel
