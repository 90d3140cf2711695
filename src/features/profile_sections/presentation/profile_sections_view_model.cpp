/*
 * Feeds the section cards from a bloc that it creates, loads and closes itself. Every bloc state
 * change and every language change becomes one changed signal, on which bindings read loading and
 * cards again. Cards are built from the last list that loaded, not from the current bloc state, so
 * they keep their content during a reload and after a failed one. Opening a card passes its
 * section and the bloc to the injected editor, and a deletion reported back starts a new load.
 */
#include "profile_sections_view_model.h"

#include "core/utils/run_detached.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/section_presentation.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

ProfileSectionsViewModel::ProfileSectionsViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    m_bloc = std::make_unique<ProfileSectionsBloc>(*m_deps.repository);
    // Connected before the first event is added, so the state changes of that load are seen.
    connect(m_bloc.get(), &ProfileSectionsBloc::stateChanged, this,
            &ProfileSectionsViewModel::onState);
    // Titles are looked up when cards() runs, so a language change only has to announce the cards
    // again.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ProfileSectionsViewModel::changed);
    m_bloc->add(LoadMySections{});
}

ProfileSectionsViewModel::~ProfileSectionsViewModel()
{
    m_bloc->close();
}

void ProfileSectionsViewModel::onState()
{
    if (const auto *loaded = std::get_if<ProfileSectionsLoaded>(&m_bloc->state()))
        m_lastLoaded = loaded->sections;
    emit changed();
}

bool ProfileSectionsViewModel::loading() const
{
    return std::holds_alternative<ProfileSectionsLoading>(m_bloc->state());
}

std::optional<ProfileSectionEntity> ProfileSectionsViewModel::sectionOf(SectionType type) const
{
    if (!m_lastLoaded)
        return std::nullopt;
    for (const ProfileSectionEntity &section : *m_lastLoaded) {
        if (section.type == type)
            return section;
    }
    return std::nullopt;
}

QVariantList ProfileSectionsViewModel::cards() const
{
    QVariantList out;
    // A card's position equals its index in kAllSectionTypes; openCard turns the index back into a
    // type the same way.
    for (SectionType type : kAllSectionTypes) {
        const std::optional<ProfileSectionEntity> section = sectionOf(type);
        const bool filled = section && section->content.isFilled();
        out << QVariantMap{
            {QStringLiteral("type"), sectionTypeWire(type)},
            {QStringLiteral("title"), titleForType(type)},
            {QStringLiteral("icon"), sectionIcon(type)},
            {QStringLiteral("accent"), sectionAccent(type)},
            {QStringLiteral("filled"), filled},
            {QStringLiteral("preview"), filled ? sectionPreview(section->content) : QString()},
            {QStringLiteral("visibilityIcon"),
             section ? visibilityIcon(section->visibility) : QString()},
        };
    }
    return out;
}

void ProfileSectionsViewModel::openCard(int index)
{
    if (index < 0 || index >= int(std::size(kAllSectionTypes)))
        return;
    // Without any list loaded the editor would start empty and store over the service's copy.
    if (!m_lastLoaded) {
        m_bloc->add(LoadMySections{});
        return;
    }
    const SectionType type = kAllSectionTypes[index];
    runDetached(runEditor(type, sectionOf(type)), QStringLiteral("[ProfileSections] editor"));
}

QCoro::Task<> ProfileSectionsViewModel::runEditor(SectionType type,
                                                  std::optional<ProfileSectionEntity> section)
{
    if (!m_deps.openEditor)
        co_return;
    // The view model can go while the editor is open, so it is checked before m_bloc is used.
    QPointer<ProfileSectionsViewModel> self(this);
    const bool deleted = co_await m_deps.openEditor(type, std::move(section), m_bloc.get());
    if (self && deleted)
        m_bloc->add(LoadMySections{});
}

} // namespace orvel
