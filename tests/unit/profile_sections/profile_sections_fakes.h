/*
 * Stands in for the profile sections service and records what its state holder does. The fake
 * repository parses records from a JSON list and notes its calls, while StateLog writes down the
 * states the holder publishes; sectionJson() makes records for the list. Writes don't change the
 * list, so a reload after one returns what the test put there.
 */
#pragma once

#include "core/utils/clock.h"
#include "features/profile_sections/domain/profile_sections_repository.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <stdexcept>

namespace orvel::test {

// The service as a JSON list read through the real record parser; calls are recorded.
// `delayMs` > 0 makes each upsert wait that long on the clock.
class FakeSectionsRepository final : public IProfileSectionsRepository
{
public:
    Json list = Json::array();
    // Empty lets the call succeed; otherwise the text is thrown as the error message.
    QString failLoad, failUpsert, failDelete;
    // Not owned. Without a clock, upserts answer at once even if delayMs is set.
    Clock *clock = nullptr;
    qint64 delayMs = 0;
    QStringList calls; // "GET", "PUT VALUES [a,b] x PRIVATE", "DELETE SKILLS"

    QCoro::Task<QList<ProfileSectionEntity>> getMySections() override
    {
        calls << QStringLiteral("GET");
        if (!failLoad.isEmpty())
            throw std::runtime_error(failLoad.toStdString());
        QList<ProfileSectionEntity> out;
        // The parser throws on a malformed record, so one bad entry fails the whole read.
        for (const Json &s : list)
            out << ProfileSectionEntity::fromJson(s);
        co_return out;
    }
    QCoro::Task<ProfileSectionEntity> upsertSection(SectionType type, SectionContent content,
                                                    SectionVisibility visibility) override
    {
        calls << QStringLiteral("PUT %1 [%2] %3 %4")
                     .arg(sectionTypeWire(type), content.items().join(u','),
                          content.freeText().value_or(QStringLiteral("-")),
                          sectionVisibilityWire(visibility));
        // Copied before the wait, so the outcome is fixed when the call is made; changing
        // failUpsert during the delay affects later calls.
        const QString fail = failUpsert;
        if (clock && delayMs > 0)
            co_await clock->sleep(delayMs);
        if (!fail.isEmpty())
            throw std::runtime_error(fail.toStdString());
        // Echoes just the three values sent; the id and the other fields keep their defaults.
        ProfileSectionEntity s;
        s.type = type;
        s.content = content;
        s.visibility = visibility;
        co_return s;
    }
    QCoro::Task<> deleteSection(SectionType type) override
    {
        calls << QStringLiteral("DELETE ") + sectionTypeWire(type);
        if (!failDelete.isEmpty())
            throw std::runtime_error(failDelete.toStdString());
        co_return;
    }
};

// The names of the states a holder publishes, in order.
class StateLog : public QObject
{
public:
    explicit StateLog(ProfileSectionsBloc &bloc)
    {
        // Reads the state during the signal itself, so a state that is replaced at once, such as
        // Loading, is still recorded.
        connect(&bloc, &ProfileSectionsBloc::stateChanged, this, [this, b = &bloc] {
            names << std::visit(
                [](const auto &s) -> QString {
                    using S = std::decay_t<decltype(s)>;
                    if constexpr (std::is_same_v<S, ProfileSectionsInitial>)
                        return QStringLiteral("Initial");
                    else if constexpr (std::is_same_v<S, ProfileSectionsLoading>)
                        return QStringLiteral("Loading");
                    else if constexpr (std::is_same_v<S, ProfileSectionsLoaded>)
                        return QStringLiteral("Loaded");
                    else
                        return QStringLiteral("Error");
                },
                b->state());
        });
    }
    QStringList names;
};

// Passing nullptr for the items or the free text writes a JSON null.
inline Json sectionJson(const char *type, Json items, Json freeText = nullptr,
                        const char *visibility = "PUBLIC")
{
    // The id follows from the type: "SKILLS" gives "id-SKILLS", so two records of one type share
    // it.
    return Json{{"id", std::string("id-") + type},
                {"userId", "u1"},
                {"type", type},
                {"content", Json{{"items", std::move(items)}, {"freeText", std::move(freeText)}}},
                {"visibility", visibility},
                {"updatedAt", "2026-01-05T09:00:00.123Z"}};
}

} // namespace orvel::test
