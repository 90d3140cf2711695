/*
 * Holds at most one link in doubt until the person answers, and opens the others at once. open()
 * lets doubtAbout decide and passes a doubt to ask(), which stores the question, URL and opener;
 * answer() takes them out again and opens the URL if the person agreed.
 */
#include "qml/link_gate.h"

#include "core/url_scheme/url_opener.h"
#include "l10n/localization.h"
#include "qml/link_opener.h"

#include <QQmlEngine>
#include <utility>

namespace orvel {

LinkGate &LinkGate::instance()
{
    static LinkGate gate;
    return gate;
}

LinkGate *LinkGate::create(QQmlEngine *, QJSEngine *)
{
    LinkGate *gate = &instance();
    // The object is a static, so the QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(gate, QJSEngine::CppOwnership);
    return gate;
}

void LinkGate::open(const QString &linkText, const QUrl &url, UrlOpener &opener,
                    const QString &shownText)
{
    if (const std::optional<LinkDoubt> doubt = doubtAbout(linkText, url, shownText))
        ask(*doubt, url, opener);
    else
        opener.open(url);
}

void LinkGate::ask(const LinkDoubt &doubt, const QUrl &url, UrlOpener &opener)
{
    m_question = Localization::instance().current().linkCheckText(doubt.host, doubt.address);
    m_url = url;
    // Kept as a bare pointer, so the opener has to outlive the question.
    m_opener = &opener;
    emit questionChanged();
    emit asked();
}

void LinkGate::open(const QString &linkText, const QUrl &url, const QString &shownText)
{
    open(linkText, url, UrlOpener::instance(), shownText);
}

void LinkGate::answer(bool open)
{
    if (!m_opener)
        return;
    // Emptied before the signal, so a second answer from a handler finds nothing to open.
    UrlOpener *opener = std::exchange(m_opener, nullptr);
    const QUrl url = std::exchange(m_url, QUrl());
    m_question.clear();
    emit questionChanged();
    if (open)
        opener->open(url);
}

} // namespace orvel
