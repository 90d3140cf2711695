/*
 * Holds the editable copy of the AI twin settings between the profile state and the page. The
 * first loaded user fills the fields, after which the billing switch may correct the enabled flag.
 * Edits pass through setters that mark the form dirty, which is what allows save. A save submits
 * the fields to ProfileBloc, starts a separate billing update, and waits for updateFinished with
 * its own request number. The one changed signal serves all properties, so each emission makes the
 * page read them again.
 */
#include "ai_twin_view_model.h"

#include "core/api/error_texts.h"
#include "core/utils/run_detached.h"
#include "features/billing/domain/billing_repository.h"
#include "features/profile/presentation/profile_bloc.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcAiTwin, "orvel.profile.aitwin")

namespace orvel {

namespace {

const AppLocalizations &twinTexts()
{
    return Localization::instance().current();
}

// Used for both reading and writing the switch, so the two address the same feature.
const QString kAiTwinKey = QStringLiteral("ai_twin");

} // namespace

AiTwinViewModel::AiTwinViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(deps), m_bloc(deps.bloc)
{
    // The fill is connected first, so on the first loaded state the fields hold their values
    // before this changed signal goes out.
    if (m_bloc) {
        connect(m_bloc, &ProfileBloc::stateChanged, this, &AiTwinViewModel::fillFromState);
        connect(m_bloc, &ProfileBloc::stateChanged, this, &AiTwinViewModel::changed);
        connect(m_bloc, &ProfileBloc::updateFinished, this, &AiTwinViewModel::onUpdateFinished);
    }
    // The texts are built on demand from the current language, so a changed signal is enough to
    // translate them.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &AiTwinViewModel::changed);
    // Covers a profile that was loaded before this object was made, for which no further state
    // signal may come.
    fillFromState();
}

AiTwinViewModel::~AiTwinViewModel() = default;

void AiTwinViewModel::fillFromState()
{
    const UserEntity *user = m_bloc ? m_bloc->user() : nullptr;
    // Later states are ignored here, otherwise a profile refresh would overwrite what the user is
    // typing.
    if (m_filled || !user)
        return;
    m_enabled = user->aiTwinEnabled;
    m_timeout = user->aiTwinTimeoutSeconds;
    m_instructions = user->aiTwinPrompt.value_or(QString());
    m_filled = true;
    emit changed();
    if (!m_switchRead && m_deps.billing) {
        m_switchRead = true;
        runDetached(readBillingSwitch(), QStringLiteral("[AiTwin] getToggles"));
    }
}

QCoro::Task<> AiTwinViewModel::readBillingSwitch()
{
    // The page may be gone by the time the reply comes, so the pointer is checked after the wait
    // and before any member is touched.
    QPointer<AiTwinViewModel> self(this);
    BillingRepository *billing = m_deps.billing;
    try {
        const QList<FeatureToggleEntity> toggles = co_await billing->getToggles();
        if (!self)
            co_return;
        for (const FeatureToggleEntity &t : toggles) {
            if (t.featureKey != kAiTwinKey)
                continue;
            // The service's switch wins over the profile's copy; it is no edit of the user.
            if (t.enabled != m_enabled) {
                // Assigned directly, as setEnabled would mark the form dirty. If the key is not in
                // the list or the call fails, the profile's value stays.
                m_enabled = t.enabled;
                emit changed();
            }
            break;
        }
    } catch (const std::exception &e) {
        qCDebug(lcAiTwin).noquote()
            << QStringLiteral("[AiTwin] getToggles fallback — keeping Profile value: ") +
                   QString::fromUtf8(e.what());
    }
}

// Affects the drawing only: a stored 37 is shown at 35, 38 at 40 and 90 at 60, while timeoutText
// and a save keep using the stored number.
int AiTwinViewModel::sliderValue() const
{
    // A stored value off the slider's scale is drawn at the nearest step.
    const int clamped = std::clamp(m_timeout, 15, 60);
    return int(std::lround(clamped / 5.0)) * 5;
}

// Takes the first name, then the username, then a localized default. Trimming makes a name of
// blanks count as missing.
QString AiTwinViewModel::displayName() const
{
    if (const UserEntity *user = m_bloc ? m_bloc->user() : nullptr) {
        const QString first = user->firstName.value_or(QString()).trimmed();
        if (!first.isEmpty())
            return first;
        const QString nick = user->username.value_or(QString()).trimmed();
        if (!nick.isEmpty())
            return nick;
    }
    return twinTexts().aiTwinDefaultName();
}

QString AiTwinViewModel::timeoutText() const
{
    return twinTexts().aiTwinTimeoutValue(m_timeout);
}

QString AiTwinViewModel::promptHint() const
{
    return twinTexts().aiTwinPromptHint(displayName());
}

QString AiTwinViewModel::comingSoonText() const
{
    return twinTexts().aiTwinComingSoon(displayName());
}

// Signals even when the form is already dirty, because the caller has just changed a value.
void AiTwinViewModel::markDirty()
{
    if (!m_dirty) {
        m_dirty = true;
    }
    emit changed();
}

void AiTwinViewModel::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    markDirty();
}

void AiTwinViewModel::setInstructions(const QString &text)
{
    // The limit counts UTF-16 units, so a character outside the basic plane takes two.
    const QString cut = text.left(kPromptLimit);
    if (cut == m_instructions)
        return;
    m_instructions = cut;
    markDirty();
}

void AiTwinViewModel::moveSlider(double value)
{
    // Rounds to whole seconds only, 32.4 becoming 32; steps of five are applied in sliderValue.
    const int seconds = int(std::lround(value));
    if (seconds == m_timeout)
        return;
    m_timeout = seconds;
    markDirty();
}

void AiTwinViewModel::save()
{
    // canSave also refuses a second save while one is running, so there is one request number to
    // wait for.
    if (!canSave() || !m_bloc)
        return;
    m_saving = true;
    emit changed();
    const QString prompt = m_instructions.trimmed();
    Json map = Json::object();
    map["aiTwinEnabled"] = m_enabled;
    map["aiTwinTimeoutSeconds"] = m_timeout;
    // A prompt that is empty or only blanks is sent as null, not as an empty string.
    map["aiTwinPrompt"] = prompt.isEmpty() ? Json(nullptr) : Json(toStd(prompt));
    m_request = m_bloc->submitUpdate(std::move(map));
    if (m_deps.billing)
        runDetached(mirrorSwitch(m_deps.billing, m_enabled), QStringLiteral("[AiTwin] setToggle"));
}

// Static, with its arguments passed by value, so it can finish after the view model is gone; the
// repository must outlive the call. A failure is only logged and leaves the profile save
// untouched.
QCoro::Task<> AiTwinViewModel::mirrorSwitch(BillingRepository *billing, bool on)
{
    try {
        co_await billing->setToggle(kAiTwinKey, on);
    } catch (const std::exception &e) {
        qCDebug(lcAiTwin).noquote() << QStringLiteral("[AiTwin] setToggle failed (non-fatal): ") +
                                           QString::fromUtf8(e.what());
    }
}

void AiTwinViewModel::onUpdateFinished(quint64 request, bool ok, const QString &message)
{
    // The bloc reports every update to its listeners, so outcomes of requests made elsewhere are
    // filtered out by number. After a failure the form stays dirty and can be saved again.
    if (request != m_request || !m_saving)
        return;
    m_request = 0;
    m_saving = false;
    if (ok)
        m_dirty = false;
    emit changed();
    emit notice(ok ? twinTexts().profileUpdated() : resolveErrorMessage(twinTexts(), message), !ok);
}

} // namespace orvel
