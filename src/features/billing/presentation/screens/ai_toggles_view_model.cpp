/*
 * Links the feature switches holder to the rows a QML list shows. User actions go to the holder as
 * events, and its state changes come back through onState, which updates the rows and then
 * notifies the view.
 */
#include "ai_toggles_view_model.h"

#include "core/api/error_texts.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "l10n/localization.h"

namespace orvel {

AiTogglesViewModel::AiTogglesViewModel(Deps deps, QObject *parent)
    : QObject(parent),
      m_bloc(std::move(deps.toggles)),
      m_push(std::move(deps.push)),
      m_rows(new AiToggleListModel(this))
{
    // Connected before the load is requested, so a state published during add is not missed.
    connect(m_bloc.get(), &TogglesBloc::stateChanged, this, &AiTogglesViewModel::onState);
    m_bloc->add(LoadToggles{});
}

AiTogglesViewModel::~AiTogglesViewModel()
{
    m_bloc->close();
    // The holder is destroyed after this body, when onState must no longer be reached.
    disconnect(m_bloc.get(), nullptr, this, nullptr);
}

bool AiTogglesViewModel::loading() const
{
    // The initial state counts as loading, so the view does not take it for an empty result.
    const TogglesState &s = m_bloc->state();
    return std::holds_alternative<TogglesInitial>(s) || std::holds_alternative<TogglesLoading>(s);
}

void AiTogglesViewModel::setEnabled(const QString &featureKey, bool enabled)
{
    m_bloc->add(ToggleFeature{featureKey, enabled});
}

void AiTogglesViewModel::openAiTwin()
{
    if (m_push)
        m_push(QStringLiteral("/profile/ai-twin"));
}

void AiTogglesViewModel::onState()
{
    const TogglesState &s = m_bloc->state();
    if (const auto *loaded = std::get_if<TogglesLoaded>(&s))
        m_rows->setToggles(loaded->toggles);
    // Rows are updated before this signal, so a view reacting to it reads the new list.
    emit changed();
    if (const auto *error = std::get_if<TogglesError>(&s))
        emit failed(resolveErrorMessage(Localization::instance().current(), error->message));
}

} // namespace orvel
