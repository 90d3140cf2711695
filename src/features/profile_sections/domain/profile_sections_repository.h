#pragma once

#include "features/profile_sections/domain/profile_section.h"

#include <qcoro/qcorotask.h>

namespace orvel {

// The user's own sections at the service; nothing is kept on the client.
class IProfileSectionsRepository
{
public:
    virtual ~IProfileSectionsRepository() = default;
    virtual QCoro::Task<QList<ProfileSectionEntity>> getMySections() = 0;
    // Creates or replaces the section of `type`; answers the stored section.
    virtual QCoro::Task<ProfileSectionEntity>
    upsertSection(SectionType type, SectionContent content, SectionVisibility visibility) = 0;
    virtual QCoro::Task<> deleteSection(SectionType type) = 0;
};

} // namespace orvel
