/*
 * Holds the section editor's state and turns edits into upserts through the shared bloc. Tag and
 * visibility edits save at once and description edits go through a debounce timer; both paths end
 * in saveNow(), which keeps the request number so that onUpsertFinished() can match the answer.
 * The saving indicator has a minimum duration and is followed by a timed saved mark. Voice filling
 * runs in its own session, which works on the same fields through the SectionVoiceEditor
 * interface.
 */
#include "edit_section_screen_state.h"

#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/section_presentation.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

} // namespace

EditSectionScreenState::EditSectionScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_type(m_deps.type)
{
    // The fields are set directly, without setters, so opening an existing section does not mark
    // it changed or start a save.
    if (m_deps.section) {
        m_stored = true;
        m_items = m_deps.section->content.items();
        m_freeText = m_deps.section->content.freeText().value_or(QString());
        m_visibility = m_deps.section->visibility;
    }
    Clock &clock = m_deps.clock ? *m_deps.clock : Clock::instance();
    m_debounce = std::make_unique<ClockTimer>(clock);
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &ClockTimer::timeout, this, &EditSectionScreenState::saveNow);
    m_savingTimer = std::make_unique<ClockTimer>(clock);
    m_savingTimer->setSingleShot(true);
    // The minimum time of the saving indicator is over. An answer after 200 ms has left m_lastOk
    // set, so the saved mark appears now, at 500 ms; an answer after 800 ms shows it from
    // onUpsertFinished().
    connect(m_savingTimer.get(), &ClockTimer::timeout, this, [this] {
        m_minimumShown = true;
        if (m_lastOk)
            showSaved();
    });
    m_savedTimer = std::make_unique<ClockTimer>(clock);
    m_savedTimer->setSingleShot(true);
    connect(m_savedTimer.get(), &ClockTimer::timeout, this,
            [this] { setIndicators(false, false); });
    if (m_deps.bloc)
        connect(m_deps.bloc, &ProfileSectionsBloc::upsertFinished, this,
                &EditSectionScreenState::onUpsertFinished);

    // Moves the voice dependencies out of m_deps, so m_deps.voice must not be used after this.
    m_voice = std::make_unique<SectionVoiceSession>(std::move(m_deps.voice), *this);
    connect(m_voice.get(), &SectionVoiceSession::changed, this,
            &EditSectionScreenState::voiceChanged);
    connect(m_voice.get(), &SectionVoiceSession::startFailed, this, [this](const QString &error) {
        if (m_shown)
            emit notice(texts().aboutMeConnectionError(error), true);
    });
    connect(m_voice.get(), &SectionVoiceSession::stopped, this, [this] {
        // The session stored its changes itself: the list reloads.
        if (m_shown && m_deps.bloc)
            m_deps.bloc->add(LoadMySections{});
    });
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &EditSectionScreenState::textsChanged);
}

EditSectionScreenState::~EditSectionScreenState()
{
    // Cleared first, so that saveNow() sends the pending text without starting timers or
    // indicators on an object that is going away.
    m_shown = false;
    m_debounce->stop();
    if (m_unsaved)
        saveNow();
    // Disconnected before cleanup(), so that no signal from the session reaches an editor in
    // destruction.
    m_voice->disconnect(this);
    m_voice->cleanup();
}

QString EditSectionScreenState::title() const
{
    return titleForType(m_type);
}

QString EditSectionScreenState::descriptionHeading() const
{
    return texts().channelsDescriptionLabel();
}

QColor EditSectionScreenState::accent() const
{
    return sectionAccent(m_type);
}

bool EditSectionScreenState::connecting() const
{
    return m_voice->connecting();
}

bool EditSectionScreenState::voiceActive() const
{
    return m_voice->active();
}

bool EditSectionScreenState::speaking() const
{
    return m_voice->speaking();
}

void EditSectionScreenState::setTagInput(const QString &text)
{
    if (text == m_tagInput)
        return;
    m_tagInput = text;
    emit tagInputChanged();
}

void EditSectionScreenState::setFreeText(const QString &text)
{
    // Writing the current value back returns here, so it neither marks a change nor restarts the
    // debounce.
    if (text == m_freeText)
        return;
    m_freeText = text;
    emit freeTextChanged();
    onTextChanged();
}

void EditSectionScreenState::cursorMoved()
{
    onTextChanged();
}

// Unlike addTag(), this neither marks a change nor saves: storing is left to the voice session.
void EditSectionScreenState::setVoiceItems(const QStringList &items)
{
    m_items = items;
    emit itemsChanged();
}

void EditSectionScreenState::addTag()
{
    const QString tag = m_tagInput.trimmed();
    // A refused tag stays in the input. The comparison is case sensitive: with "music" in the
    // list, " music " is trimmed and refused, but "Music" is added.
    if (tag.isEmpty() || m_items.contains(tag))
        return;
    m_items << tag;
    emit itemsChanged();
    setTagInput(QString());
    saveImmediate();
}

void EditSectionScreenState::removeTag(const QString &tag)
{
    if (m_items.removeOne(tag))
        emit itemsChanged();
    saveImmediate();
}

void EditSectionScreenState::changeVisibility(int visibility)
{
    // The index is cast straight to the enum, so the check relies on private_ being the last
    // value: 2 is accepted, -1 and 3 are ignored.
    if (visibility < 0 || visibility > int(SectionVisibility::private_))
        return;
    m_visibility = SectionVisibility(visibility);
    emit visibilityChanged();
    saveImmediate();
}

void EditSectionScreenState::onTextChanged()
{
    m_unsaved = true;
    debouncedSave();
}

void EditSectionScreenState::debouncedSave()
{
    // Each change pushes the save back: edits at 0 and 600 ms lead to one save at 1600 ms.
    m_debounce->start(kDebounceMs);
}

void EditSectionScreenState::saveImmediate()
{
    m_unsaved = true;
    // saveNow() sends the description together with the tags, so a debounce left running would
    // send the same content again.
    m_debounce->stop();
    saveNow();
}

void EditSectionScreenState::saveNow()
{
    // Only the sent text is trimmed; m_freeText keeps the spaces being typed. A description of
    // spaces alone counts as none.
    const QString text = m_freeText.trimmed();
    SectionContent content(m_items, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    // An empty section is never stored: emptying one is a delete.
    if (!content.isFilled())
        return;
    if (!m_deps.bloc || m_deps.bloc->isClosed())
        return;
    const quint64 request = m_deps.bloc->upsert(m_type, std::move(content), m_visibility);
    // Several requests can be in flight. All are remembered so that each failure is reported,
    // while only the latest drives the indicators.
    m_ownRequests.insert(request);
    // Cleared only once the request is handed over, so the early returns above leave the change
    // pending.
    m_unsaved = false;
    if (!m_shown)
        return;
    m_lastRequest = request;
    m_lastOk = false;
    m_minimumShown = false;
    m_savedTimer->stop();
    m_savingTimer->start(kSavingMs);
    setIndicators(true, false);
}

void EditSectionScreenState::onUpsertFinished(quint64 request, bool ok, const QString &message)
{
    // remove() both tests and forgets the number, even when the editor is already closed. Upserts
    // that others send through the shared bloc end here.
    if (!m_ownRequests.remove(request) || !m_shown)
        return;
    if (!ok)
        emit notice(texts().errorWithMessage(message), true);
    // An older answer says nothing about the newest content. With requests 4 and 5 in flight, the
    // end of 4 leaves the saving indicator on.
    if (request != m_lastRequest)
        return;
    if (!ok) {
        m_savingTimer->stop();
        m_savedTimer->stop();
        setIndicators(false, false);
        return;
    }
    m_lastOk = true;
    if (m_minimumShown)
        showSaved();
}

void EditSectionScreenState::showSaved()
{
    m_lastOk = false;
    setIndicators(false, true);
    m_savedTimer->start(kSavedMs);
}

void EditSectionScreenState::setIndicators(bool saving, bool saved)
{
    if (saving == m_saving && saved == m_savedShown)
        return;
    m_saving = saving;
    m_savedShown = saved;
    emit indicatorsChanged();
}

void EditSectionScreenState::deleteSection()
{
    if (!m_shown || !m_stored)
        return;
    // Pending edits are dropped before close(), because onPopped() would otherwise send an upsert
    // for the section being deleted.
    m_unsaved = false;
    m_debounce->stop();
    if (m_deps.bloc)
        m_deps.bloc->add(DeleteSection{m_type});
    close(true);
}

void EditSectionScreenState::startVoice()
{
    runDetached(m_voice->start(), QStringLiteral("[SectionEditor] voice"));
}

void EditSectionScreenState::stopVoice()
{
    m_voice->stop();
}

void EditSectionScreenState::leave()
{
    close(false);
}

void EditSectionScreenState::onPopped()
{
    if (m_voice->active())
        m_voice->stop();
    if (m_unsaved) {
        m_debounce->stop();
        saveNow();
    }
}

void EditSectionScreenState::close(bool deleted)
{
    // Makes a second close harmless: neither the callback nor the final save runs twice.
    if (!m_shown)
        return;
    // Must run while m_shown is still true, since the handler of the session's stopped signal asks
    // for a reload only then.
    onPopped();
    m_shown = false;
    if (m_deps.close)
        m_deps.close(deleted);
}

} // namespace orvel
