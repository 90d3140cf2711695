/*
 * Declares the calls that read, store and delete profile sections over HTTP, as coroutines the
 * caller awaits. The calls are virtual, so a subclass can replace them, and the request body comes
 * from a static function that needs no client.
 */
#pragma once

#include "features/profile_sections/domain/profile_section.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// GET and PUT "/profile-sections", DELETE "/profile-sections/<type>".
class ProfileSectionsRemoteDataSource
{
public:
    explicit ProfileSectionsRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~ProfileSectionsRemoteDataSource() = default;

    virtual QCoro::Task<QList<ProfileSectionEntity>> getMySections();
    virtual QCoro::Task<ProfileSectionEntity>
    upsertSection(SectionType type, SectionContent content, SectionVisibility visibility);
    virtual QCoro::Task<> deleteSection(SectionType type);

    // The PUT body: {"type", "content": {"items", "freeText"}, "visibility"}.
    static Json upsertBody(SectionType type, const SectionContent &content,
                           SectionVisibility visibility);

private:
    // Not owned: the client must outlive this object.
    DioClient &m_dio;
};

} // namespace orvel
