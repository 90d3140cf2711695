#pragma once

#include "features/profile_sections/domain/profile_section.h"
#include "features/profile_sections/presentation/section_voice_session.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class Clock;
class ClockTimer;
class ProfileSectionsBloc;

// The section editor: visibility, tags and description, each change stored without a save
// button (tags and visibility at once, the description a second after the last change, what
// is pending when the editor goes), plus voice filling.
class EditSectionScreenState : public QObject, public SectionVoiceEditor
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sections screen")
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString heading READ descriptionHeading NOTIFY textsChanged)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QString typeWire READ typeWire CONSTANT)
    Q_PROPERTY(bool canDelete READ canDelete CONSTANT)
    Q_PROPERTY(QStringList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QString tagInput READ tagInput WRITE setTagInput NOTIFY tagInputChanged)
    Q_PROPERTY(QString freeText READ freeText WRITE setFreeText NOTIFY freeTextChanged)
    // 0 everyone, 1 contacts, 2 only me.
    Q_PROPERTY(int visibility READ visibilityIndex NOTIFY visibilityChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY indicatorsChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY indicatorsChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY voiceChanged)
    Q_PROPERTY(bool voiceActive READ voiceActive NOTIFY voiceChanged)
    Q_PROPERTY(bool speaking READ speaking NOTIFY voiceChanged)
public:
    static constexpr int kDebounceMs = 1000;
    static constexpr int kSavingMs = 500;
    static constexpr int kSavedMs = 2000;

    struct Deps
    {
        SectionType type = SectionType::coreValues;
        std::optional<ProfileSectionEntity> section;
        QPointer<ProfileSectionsBloc> bloc;
        Clock *clock = nullptr;
        // Closes the editor's page; true after a delete.
        std::function<void(bool deleted)> close;
        SectionVoiceDeps voice;
    };

    explicit EditSectionScreenState(Deps deps, QObject *parent = nullptr);
    ~EditSectionScreenState() override;

    QString title() const;
    QString descriptionHeading() const;
    QColor accent() const;
    QString typeWire() const { return sectionTypeWire(m_type); }
    bool canDelete() const { return m_stored; }
    QStringList items() const { return m_items; }
    QString tagInput() const { return m_tagInput; }
    void setTagInput(const QString &text);
    QString freeText() const { return m_freeText; }
    // A change of the description input (typed or set by voice): stored a second later.
    void setFreeText(const QString &text);
    SectionVisibility visibility() const { return m_visibility; }
    int visibilityIndex() const { return int(m_visibility); }
    bool saving() const { return m_saving; }
    bool saved() const { return m_savedShown; }
    bool connecting() const;
    bool voiceActive() const;
    bool speaking() const;
    bool hasUnsavedChanges() const { return m_unsaved; }
    SectionVoiceSession &voice() { return *m_voice; }

    Q_INVOKABLE void addTag();
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void changeVisibility(int visibility);
    // The caret or the selection moved in the description: counts as a change.
    Q_INVOKABLE void cursorMoved();
    // After the user confirmed the delete dialog.
    Q_INVOKABLE void deleteSection();
    Q_INVOKABLE void startVoice();
    Q_INVOKABLE void stopVoice();
    // The back action: ends voice, stores what is pending and closes.
    Q_INVOKABLE void leave();

    // The editor's page goes (back or delete): voice ends with a reload, pending text is stored.
    void onPopped();

    // SectionVoiceEditor
    SectionType voiceSectionType() const override { return m_type; }
    QStringList voiceItems() const override { return m_items; }
    QString voiceFreeText() const override { return m_freeText; }
    SectionVisibility voiceVisibility() const override { return m_visibility; }
    void setVoiceItems(const QStringList &items) override;
    void setVoiceFreeText(const QString &text) override { setFreeText(text); }
    void voiceStored() override { m_unsaved = false; }

signals:
    void textsChanged();
    void itemsChanged();
    void tagInputChanged();
    void freeTextChanged();
    void visibilityChanged();
    void indicatorsChanged();
    void voiceChanged();
    // A snack bar: the text and whether it reports a failure.
    void notice(const QString &text, bool isError);

private:
    void onTextChanged();
    void debouncedSave();
    void saveImmediate();
    void saveNow();
    void onUpsertFinished(quint64 request, bool ok, const QString &message);
    void showSaved();
    void setIndicators(bool saving, bool saved);
    void close(bool deleted);

    Deps m_deps;
    SectionType m_type;
    bool m_stored = false;
    QStringList m_items;
    QString m_tagInput;
    QString m_freeText;
    SectionVisibility m_visibility = SectionVisibility::private_;
    bool m_unsaved = false;
    bool m_shown = true;
    bool m_saving = false;
    bool m_savedShown = false;
    // The latest upsert of this editor and what is known of it.
    quint64 m_lastRequest = 0;
    bool m_lastOk = false;
    bool m_minimumShown = false;
    QSet<quint64> m_ownRequests;
    std::unique_ptr<ClockTimer> m_debounce;
    std::unique_ptr<ClockTimer> m_savingTimer;
    std::unique_ptr<ClockTimer> m_savedTimer;
    std::unique_ptr<SectionVoiceSession> m_voice;
};

} // namespace orvel
