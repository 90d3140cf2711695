#include "l10n/localization.h"

#include "l10n/l10n_qml.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlEngine>

namespace orvel {

namespace {

QPointer<Localization> &installed()
{
    static QPointer<Localization> instance;
    return instance;
}

// The labels of Qt's own file dialog, which it writes in QML that no Qt catalogue translates,
// taken from our own set of the current language.
class QtDialogTexts final : public QTranslator
{
public:
    explicit QtDialogTexts(const Localization &localization) : m_localization(localization) {}

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        if (QLatin1StringView(context) != QLatin1StringView("FileDialog"))
            return {};
        const QLatin1StringView text(sourceText);
        const AppLocalizations &texts = m_localization.current();
        if (text == QLatin1StringView("File name"))
            return texts.fileDialogFileName();
        if (text == QLatin1StringView("Filter"))
            return texts.fileDialogFileType();
        return {};
    }

private:
    const Localization &m_localization;
};

} // namespace

Localization::Localization(QObject *parent)
    : QObject(parent), m_texts(lookupAppLocalizations(QStringView(kSupportedLocales[0]))),
      m_qml(new L10n(*this, this))
{
}

Localization::~Localization()
{
    if (!QCoreApplication::instance())
        return;
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    if (m_qtGaps)
        QCoreApplication::removeTranslator(m_qtGaps.get());
}

void Localization::setLocaleName(const QString &locale)
{
    std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(QStringView(locale));
    if (texts->localeName() == m_texts->localeName()) {
        // The first choice may be the language this started in: Qt's own texts (the file
        // dialog's buttons and filters) load with it all the same.
        if (!m_qtTranslator)
            loadQtTranslations();
        return;
    }
    m_texts = std::move(texts);
    loadQtTranslations();
    if (qGuiApp)
        QGuiApplication::setLayoutDirection(isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    emit languageChanged();
}

void Localization::loadQtTranslations()
{
    if (!QCoreApplication::instance())
        return;
    // Installed once and first: the translator installed last is asked first.
    if (!m_qtGaps) {
        m_qtGaps = std::make_unique<QtDialogTexts>(*this);
        QCoreApplication::installTranslator(m_qtGaps.get());
    }
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    // Qt's own texts (dialog buttons, context menus) come from its translation catalogues;
    // a language without one keeps Qt's English.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(m_texts->localeName()), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
}

Localization &Localization::instance()
{
    if (Localization *l = installed())
        return *l;
    static Localization fallback;
    return fallback;
}

void Localization::setInstance(Localization *localization)
{
    installed() = localization;
}

// ---------------------------------------------------------------------------------------------

L10n::L10n(Localization &localization, QObject *parent)
    : QObject(parent), m_localization(localization)
{
    connect(&localization, &Localization::languageChanged, this, [this] {
        emit languageChanged();
        // Texts that QML takes from Qt's catalogues (qsTr in controls and dialogs) follow too.
        m_engines.removeAll(nullptr);
        for (const QPointer<QQmlEngine> &engine : std::as_const(m_engines))
            engine->retranslate();
    });
}

L10n *L10n::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    L10n *l10n = &Localization::instance().qml();
    QJSEngine::setObjectOwnership(l10n, QJSEngine::CppOwnership);
    if (qmlEngine && !l10n->m_engines.contains(qmlEngine))
        l10n->m_engines.append(qmlEngine);
    return l10n;
}

QString L10n::localeName() const
{
    return m_localization.localeName();
}

bool L10n::rightToLeft() const
{
    return m_localization.isRightToLeft();
}

bool Localization::isRightToLeftLanguage(const QString &code)
{
    return code == u"ar" || code == u"fa" || code == u"ur";
}

const AppLocalizations &L10n::texts() const
{
    return m_localization.current();
}

} // namespace orvel
