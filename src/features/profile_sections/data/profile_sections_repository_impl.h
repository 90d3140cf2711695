/*
 * Puts the domain's repository interface in front of the remote data source, so callers can depend
 * on the interface alone. Each method returns the source's own task, so results and failures reach
 * the awaiting caller untouched.
 */
#pragma once

#include "features/profile_sections/data/profile_sections_remote_data_source.h"
#include "features/profile_sections/domain/profile_sections_repository.h"

namespace orvel {

// Forwards every call to the service unchanged: no copy, no retry, no queue.
class ProfileSectionsRepositoryImpl final : public IProfileSectionsRepository
{
public:
    explicit ProfileSectionsRepositoryImpl(ProfileSectionsRemoteDataSource &remote)
        : m_remote(remote)
    {
    }

    QCoro::Task<QList<ProfileSectionEntity>> getMySections() override
    {
        return m_remote.getMySections();
    }
    QCoro::Task<ProfileSectionEntity> upsertSection(SectionType type, SectionContent content,
                                                    SectionVisibility visibility) override
    {
        // Both signatures take the content by value; moving it on avoids a second copy.
        return m_remote.upsertSection(type, std::move(content), visibility);
    }
    QCoro::Task<> deleteSection(SectionType type) override { return m_remote.deleteSection(type); }

private:
    // Not owned; it must outlive the repository.
    ProfileSectionsRemoteDataSource &m_remote;
};

} // namespace orvel
