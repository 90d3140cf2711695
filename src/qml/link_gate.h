#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

class UrlOpener;
struct LinkDoubt;

// The one way a link leaves the client for the browser: at once when it is plainly what it
// shows, else only after the person has seen its real host and address and agreed. Every view
// that opens links (message texts, bot replies, link previews, shared links) goes through it;
// the root view shows its question in one confirmation dialog.
class LinkGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The question waiting for the person's word (empty when none waits).
    Q_PROPERTY(QString question READ question NOTIFY questionChanged)
public:
    static LinkGate &instance();
    static LinkGate *create(QQmlEngine *, QJSEngine *);

    // Opens `url` (the address `linkText` was read as) through `opener`, or asks first.
    // `shownText`: what the link shows when that is not its own address (a Markdown link's
    // text). A new question replaces one left unanswered.
    void open(const QString &linkText, const QUrl &url, UrlOpener &opener,
              const QString &shownText = {});
    // The same through the application's opener.
    void open(const QString &linkText, const QUrl &url, const QString &shownText = {});
    // Asks about a link already found in doubt; `opener` opens it once the person agrees.
    void ask(const LinkDoubt &doubt, const QUrl &url, UrlOpener &opener);

    QString question() const { return m_question; }
    // The person's answer: open the link in doubt, or not. Nothing happens when none waits.
    Q_INVOKABLE void answer(bool open);

signals:
    // A link in doubt waits for the person's word (`question`).
    void asked();
    void questionChanged();

private:
    LinkGate() = default;

    QString m_question;
    QUrl m_url;
    UrlOpener *m_opener = nullptr;
};

} // namespace orvel
