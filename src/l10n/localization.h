#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QTranslator>
#include <memory>

namespace orvel {

class L10n;

// The current interface language: its text set for C++ callers, the QML singleton L10n, and
// Qt's own translations of its built-in controls (where installed; ours for the labels of Qt's
// file dialog, which its catalogues lack). One instance serves the process; switching the
// language replaces the set and notifies every reader at once.
class Localization : public QObject
{
    Q_OBJECT
public:
    // Starts in the fallback language, Russian, until the root picks one.
    explicit Localization(QObject *parent = nullptr);
    ~Localization() override;

    const AppLocalizations &current() const { return *m_texts; }
    QString localeName() const { return m_texts->localeName(); }
    // Whether the current language reads right to left (ar, fa, ur).
    bool isRightToLeft() const { return isRightToLeftLanguage(localeName()); }
    static bool isRightToLeftLanguage(const QString &code);

    // Switches to the set of a supported locale ("ru", "pt_BR", ...) and the application's
    // layout direction with it; the same language again changes nothing. Throws
    // UnsupportedLocaleError for any other.
    void setLocaleName(const QString &locale);

    // The QML face of this instance, owned by it.
    L10n &qml() const { return *m_qml; }

    // The process-wide instance (a default one unless the registry installed its own). QML
    // engines take theirs when they first use L10n, so install it before creating one.
    static Localization &instance();
    static void setInstance(Localization *localization); // nullptr restores the default

signals:
    void languageChanged();

private:
    void loadQtTranslations();

    std::unique_ptr<AppLocalizations> m_texts;
    std::unique_ptr<QTranslator> m_qtTranslator;
    // Asked after Qt's catalogue, so Qt's own translation wins where it has one.
    std::unique_ptr<QTranslator> m_qtGaps;
    L10n *m_qml = nullptr;
};

} // namespace orvel
