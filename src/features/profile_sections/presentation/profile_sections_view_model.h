#pragma once

#include "features/profile_sections/domain/profile_section.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class IProfileSectionsRepository;
class ProfileSectionsBloc;

// The sections screen: one card per section type over the visit's own state holder, which it
// makes, loads at once and closes when it goes.
class ProfileSectionsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Each card: "type" (wire text), "title", "icon", "accent", "filled", "preview",
    // "visibilityIcon" (empty without a stored section).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
public:
    struct Deps
    {
        IProfileSectionsRepository *repository = nullptr;
        // Pushes the editor for the type and its section over the screen with this holder;
        // completes with true when the editor closed after deleting.
        std::function<QCoro::Task<bool>(SectionType, std::optional<ProfileSectionEntity>,
                                        ProfileSectionsBloc *)>
            openEditor;
    };

    explicit ProfileSectionsViewModel(Deps deps, QObject *parent = nullptr);
    ~ProfileSectionsViewModel() override;

    bool loading() const;
    QVariantList cards() const;
    ProfileSectionsBloc &bloc() { return *m_bloc; }
    // The section a card shows: the first of its type in the list on screen.
    std::optional<ProfileSectionEntity> sectionOf(SectionType type) const;

    Q_INVOKABLE void openCard(int index);

signals:
    void changed();

private:
    QCoro::Task<> runEditor(SectionType type, std::optional<ProfileSectionEntity> section);
    void onState();

    Deps m_deps;
    std::unique_ptr<ProfileSectionsBloc> m_bloc;
    // The last list loaded in this visit: a failed load keeps showing it.
    std::optional<QList<ProfileSectionEntity>> m_lastLoaded;
};

} // namespace orvel
