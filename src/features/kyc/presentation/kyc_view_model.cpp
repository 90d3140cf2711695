/*
 * Presents the current state of a KycBloc to QML and turns the user's calls into bloc events.
 * State is not cached here: the getters work their values out when read, and changed() tells QML
 * to read them again. When the bloc reports that the form is ready, the view model opens it
 * through the launcher and feeds the outcome back as new events. The bloc is held by a QPointer
 * because it can go away first, so it is tested for null before use.
 */
#include "kyc_view_model.h"

#include "core/api/error_texts.h"
#include "core/platform/kyc_launcher.h"
#include "core/utils/run_detached.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/kyc/presentation/kyc_screen_texts.h"
#include "l10n/localization.h"

#include <QVariantMap>

namespace orvel {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// The "last" entry is true only for the final row: three rows give false, false, true. An empty
// list gives an empty result.
QVariantList rowsOf(const QList<SumsubRow> &rows)
{
    QVariantList out;
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"), rows[i].label},
                               {QStringLiteral("value"), rows[i].value},
                               {QStringLiteral("last"), i == rows.size() - 1}});
    return out;
}

} // namespace

KycViewModel::KycViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_bloc(deps.bloc),
      m_launcher(deps.launcher ? deps.launcher : &KycLauncherPlatform::instance())
{
    if (m_bloc)
        connect(m_bloc, &KycBloc::stateChanged, this, &KycViewModel::onStateChanged);
    // The getters fetch texts() on each call, so emitting changed() on a language switch is enough
    // for QML to pick up the new words.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &KycViewModel::changed);
    // Comes after the connections, so a state published while this request is being handled is not
    // missed.
    refresh();
}

KycViewModel::~KycViewModel() = default;

void KycViewModel::refresh()
{
    if (m_bloc)
        m_bloc->add(KycStatusRequested{});
}

void KycViewModel::startVerification()
{
    if (m_bloc)
        m_bloc->add(KycStartRequested{});
}

void KycViewModel::refreshData()
{
    if (m_bloc)
        m_bloc->add(KycApplicantDataRequested{});
}

void KycViewModel::onStateChanged()
{
    emit changed();
    if (!m_bloc)
        return;
    // Read after the emit, because a slot connected to changed() may have moved the state on or
    // destroyed the bloc.
    const KycState &state = m_bloc->state();
    if (const auto *ready = std::get_if<KycSdkReady>(&state))
        launch(ready->url);
    else if (const auto *error = std::get_if<KycError>(&state))
        emit notice(resolveErrorMessage(texts(), error->message), true);
}

void KycViewModel::launch(const QString &url)
{
    // Becomes null if the view model is destroyed while the launch is still waiting.
    QPointer<KycViewModel> self(this);
    KycLauncherPlatform *launcher = m_launcher;
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine's frame, while captures would live in the lambda object, which is
    // gone once launch() returns and the task may still be suspended. The copy of url also
    // outlives the bloc state it was read from.
    auto run = [](QPointer<KycViewModel> self, KycLauncherPlatform *launcher,
                  QString url) -> QCoro::Task<> {
        const KycLaunchResult result = co_await launcher->launch(std::move(url));
        // A launch that ends after the screen closed changes nothing.
        if (!self || !self->m_bloc)
            co_return;
        // No event is added here, so the bloc keeps its state and only the notice goes out.
        if (result.notAvailable) {
            emit self->notice(kNotAvailable, false);
            co_return;
        }
        // Completion is added ahead of the status request. The status is asked for even when the
        // form ended without completing.
        if (result.completed)
            self->m_bloc->add(KycSdkCompleted{});
        self->m_bloc->add(KycStatusRequested{});
    };
    runDetached(run(self, launcher, url), QStringLiteral("[KycScreen] launch"));
}

KycViewModel::Body KycViewModel::body() const
{
    if (!m_bloc)
        return Empty;
    const KycState &state = m_bloc->state();
    if (std::holds_alternative<KycLoading>(state))
        return Loading;
    // Loading the applicant data keeps the status view, so the status does not vanish during that
    // request.
    if (std::holds_alternative<KycStatusLoaded>(state) ||
        std::holds_alternative<KycApplicantDataLoading>(state))
        return StatusView;
    if (std::holds_alternative<KycSdkDone>(state))
        return Waiting;
    if (std::holds_alternative<KycError>(state))
        return Error;
    // KycInitial and KycSdkReady end up here.
    return Empty;
}

QString KycViewModel::shownStatus() const
{
    return m_bloc ? m_bloc->status() : QString();
}

// Only KycStatusLoaded carries the flag, so this is false while applicant data loads.
bool KycViewModel::inProgress() const
{
    if (!m_bloc)
        return false;
    const auto *loaded = std::get_if<KycStatusLoaded>(&m_bloc->state());
    return loaded && loaded->inProgress;
}

// This getter and the next three call kycAppearance with the same inputs, so the label,
// description, icon and colour belong together.
QString KycViewModel::statusLabel() const
{
    return kycAppearance(texts(), shownStatus(), inProgress()).label;
}

QString KycViewModel::statusDescription() const
{
    return kycAppearance(texts(), shownStatus(), inProgress()).description;
}

QString KycViewModel::statusIcon() const
{
    return kycAppearance(texts(), shownStatus(), inProgress()).icon;
}

QColor KycViewModel::statusColour() const
{
    return kycAppearance(texts(), shownStatus(), inProgress()).colour;
}

QString KycViewModel::verifiedAtText() const
{
    if (!m_bloc)
        return QString();
    // Both states carry the date, which keeps it on screen while the applicant data is loading.
    std::optional<QString> verifiedAt;
    if (const auto *loaded = std::get_if<KycStatusLoaded>(&m_bloc->state()))
        verifiedAt = loaded->verifiedAt;
    else if (const auto *loading = std::get_if<KycApplicantDataLoading>(&m_bloc->state()))
        verifiedAt = loading->verifiedAt;
    return verifiedAt ? texts().verifiedAt(kycDateText(*verifiedAt)) : QString();
}

QStringList KycViewModel::stepLabels() const
{
    const auto &labels = kycStepLabels();
    return QStringList(labels.begin(), labels.end());
}

QVariantList KycViewModel::stepsDone() const
{
    QVariantList out;
    for (const bool done : kycStepsDone(shownStatus()))
        out.append(done);
    return out;
}

QVariantList KycViewModel::steps() const
{
    QVariantList out;
    const auto done = kycStepsDone(shownStatus());
    const auto &labels = kycStepLabels();
    // For "PENDING" the maps have done as true, true, false and last as false, false, true.
    for (size_t i = 0; i < labels.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"), labels[i]},
                               {QStringLiteral("done"), done[i]},
                               {QStringLiteral("last"), i + 1 == labels.size()}});
    return out;
}

QString KycViewModel::rejectionReason() const
{
    if (!m_bloc)
        return QString();
    const auto *loaded = std::get_if<KycStatusLoaded>(&m_bloc->state());
    return loaded && loaded->rejectionReason ? *loaded->rejectionReason : QString();
}

bool KycViewModel::actionShown() const
{
    return kycAction(texts(), shownStatus(), inProgress()).shown;
}

QString KycViewModel::actionLabel() const
{
    return kycAction(texts(), shownStatus(), inProgress()).label;
}

QString KycViewModel::actionIcon() const
{
    return kycAction(texts(), shownStatus(), inProgress()).icon;
}

bool KycViewModel::dataLoading() const
{
    return m_bloc && std::holds_alternative<KycApplicantDataLoading>(m_bloc->state());
}

// Also the guard for personShown(), personRows(), documents() and addresses(): they call
// std::get<KycStatusLoaded> and dereference applicantData, which is valid only after this returned
// true.
bool KycViewModel::dataShown() const
{
    if (!m_bloc)
        return false;
    const auto *loaded = std::get_if<KycStatusLoaded>(&m_bloc->state());
    return loaded && loaded->status == u"VERIFIED" && loaded->applicantData;
}

bool KycViewModel::personShown() const
{
    return dataShown() &&
           std::get<KycStatusLoaded>(m_bloc->state()).applicantData->info.has_value();
}

QVariantList KycViewModel::personRows() const
{
    if (!personShown())
        return {};
    return rowsOf(sumsubPersonRows(
        texts(), *std::get<KycStatusLoaded>(m_bloc->state()).applicantData->info));
}

QVariantList KycViewModel::documents() const
{
    QVariantList out;
    if (!dataShown())
        return out;
    // Each document's rows are wrapped in a QVariant, because QList::append given a list would add
    // its elements one by one and lose the grouping by document.
    for (const SumsubIdDoc &doc : std::get<KycStatusLoaded>(m_bloc->state()).applicantData->idDocs)
        out.append(QVariant(rowsOf(sumsubDocumentRows(texts(), doc))));
    return out;
}

QStringList KycViewModel::addresses() const
{
    QStringList out;
    if (!dataShown())
        return out;
    for (const SumsubAddress &a :
         std::get<KycStatusLoaded>(m_bloc->state()).applicantData->addresses)
        out << sumsubAddressText(texts(), a);
    return out;
}

// Resolves the message as onStateChanged() does for the notice, but in the language in use when it
// is read.
QString KycViewModel::errorText() const
{
    return m_bloc ? resolveErrorMessage(texts(), m_bloc->message()) : QString();
}

} // namespace orvel
