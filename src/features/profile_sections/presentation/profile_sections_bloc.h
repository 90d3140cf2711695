#pragma once

#include "features/profile_sections/domain/profile_section.h"

#include <QObject>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class IProfileSectionsRepository;

// --- events ----------------------------------------------------------------------------------

struct LoadMySections
{
};
struct UpsertSection
{
    SectionType type;
    SectionContent content;
    SectionVisibility visibility;
};
struct DeleteSection
{
    SectionType type;
};
// Nothing sends these two yet: another user's sections and a visibility-only change have no
// call at the service.
struct UpdateSectionVisibility
{
    SectionType type;
    SectionVisibility visibility;
};
struct LoadUserSections
{
    QString userId;
};
using ProfileSectionsEvent = std::variant<LoadMySections, UpsertSection, DeleteSection,
                                          UpdateSectionVisibility, LoadUserSections>;

// --- states ----------------------------------------------------------------------------------

struct ProfileSectionsInitial
{
};
struct ProfileSectionsLoading
{
};
struct ProfileSectionsLoaded
{
    QList<ProfileSectionEntity> sections;
};
struct ProfileSectionsError
{
    QString message; // the failure's text form
};
using ProfileSectionsState = std::variant<ProfileSectionsInitial, ProfileSectionsLoading,
                                          ProfileSectionsLoaded, ProfileSectionsError>;

// The sections of one visit of the sections screen (the screen makes it and the editor shares
// it). Every event's handler runs at once as its own task; states appear in the order their
// requests end, each one published even when it repeats the one before.
class ProfileSectionsBloc : public QObject
{
    Q_OBJECT
public:
    explicit ProfileSectionsBloc(IProfileSectionsRepository &repository, QObject *parent = nullptr);
    ~ProfileSectionsBloc() override;

    void add(ProfileSectionsEvent event);
    // Adds UpsertSection and gives its request number (never 0) for upsertFinished.
    quint64 upsert(SectionType type, SectionContent content, SectionVisibility visibility);

    const ProfileSectionsState &state() const { return m_state; }
    // Nothing more is published or sent after closing.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    // The failure's text as the state shows it ("ApiException(<status>): <message>" for the
    // service's failures).
    static QString failureText(const std::exception &e);
    // The text to show a user: the service's message (or the client's error key) alone.
    static QString userText(const std::exception &e);

signals:
    void stateChanged();
    // The upsert numbered `request` ended; `message` is the user text of a failure.
    void upsertFinished(quint64 request, bool ok, const QString &message);

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runUpsert(quint64 request, UpsertSection event);
    QCoro::Task<> runDelete(SectionType type);
    QCoro::Task<> runLoadUser();
    void publish(ProfileSectionsState state);

    IProfileSectionsRepository &m_repository;
    ProfileSectionsState m_state = ProfileSectionsInitial{};
    quint64 m_lastRequest = 0;
    bool m_closed = false;
};

} // namespace orvel
