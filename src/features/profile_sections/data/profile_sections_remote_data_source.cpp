/*
 * Lists, stores and deletes the own profile's sections, turning the JSON answers into entities.
 * The operations share one path; the section's type travels in the body when storing and at the
 * end of the path when deleting.
 */
#include "profile_sections_remote_data_source.h"

#include "core/api/dio_client.h"

namespace orvel {

namespace {

const QString kSectionsPath = QStringLiteral("/profile-sections");

} // namespace

Json ProfileSectionsRemoteDataSource::upsertBody(SectionType type, const SectionContent &content,
                                                 SectionVisibility visibility)
{
    return Json{{"type", toStd(sectionTypeWire(type))},
                {"content", content.toJson()},
                {"visibility", toStd(sectionVisibilityWire(visibility))}};
}

QCoro::Task<QList<ProfileSectionEntity>> ProfileSectionsRemoteDataSource::getMySections()
{
    const Json answer = co_await m_dio.get(kSectionsPath);
    // An empty list passes and gives no sections; an answer of another kind throws and is not
    // mistaken for that.
    if (!answer.is_array())
        throw JsonFormatError("answer of /profile-sections is not a list");
    QList<ProfileSectionEntity> sections;
    for (const Json &section : answer)
        sections.append(ProfileSectionEntity::fromJson(section));
    co_return sections;
}

// The content is taken by value, so the coroutine does not depend on the caller's object while it
// waits.
QCoro::Task<ProfileSectionEntity>
ProfileSectionsRemoteDataSource::upsertSection(SectionType type, SectionContent content,
                                               SectionVisibility visibility)
{
    const Json body = upsertBody(type, content, visibility);
    const Json answer = co_await m_dio.put(kSectionsPath, body);
    co_return ProfileSectionEntity::fromJson(answer);
}

QCoro::Task<> ProfileSectionsRemoteDataSource::deleteSection(SectionType type)
{
    // The wire texts are plain upper-case words: nothing to encode.
    co_await m_dio.del(kSectionsPath + u'/' + sectionTypeWire(type));
}

} // namespace orvel
