#pragma once

#include "core/router/router.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class UrlOpener;
class LinkNavigator;

// What LinkifiedText shows: the text as escaped rich text with tappable links, mentions and
// spoilers, or as plain text when nothing in it is tappable or styled. A tappable run's href
// is the index of its action, never its URL; every piece of the text goes in escaped, so
// markup in a message shows as the characters it is.
class LinkifiedTextModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool richMarkup MEMBER m_richMarkup WRITE setRichMarkup NOTIFY inputChanged)
    Q_PROPERTY(bool detectMentions MEMBER m_detectMentions WRITE setDetectMentions
                   NOTIFY inputChanged)
    Q_PROPERTY(bool mentionsTappable MEMBER m_mentionsTappable WRITE setMentionsTappable
                   NOTIFY inputChanged)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor NOTIFY inputChanged)
    Q_PROPERTY(QColor linkColor MEMBER m_linkColor WRITE setLinkColor NOTIFY inputChanged)
    Q_PROPERTY(QColor mentionColor MEMBER m_mentionColor WRITE setMentionColor NOTIFY inputChanged)
    Q_PROPERTY(double pixelSize MEMBER m_pixelSize WRITE setPixelSize NOTIFY inputChanged)
    Q_PROPERTY(bool plain READ isPlain NOTIFY contentChanged)
    Q_PROPERTY(QString html READ html NOTIFY contentChanged)
    Q_PROPERTY(QList<int> revealedSpoilers READ revealedSpoilers NOTIFY contentChanged)
public:
    explicit LinkifiedTextModel(QObject *parent = nullptr);
    ~LinkifiedTextModel() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setRichMarkup(bool on);
    void setDetectMentions(bool on);
    void setMentionsTappable(bool on);
    void setColor(const QColor &color);
    void setLinkColor(const QColor &color);
    void setMentionColor(const QColor &color);
    void setPixelSize(double size);

    bool isPlain() const { return m_plain; }
    QString html() const { return m_html; }
    QList<int> revealedSpoilers() const;

    // Whether `href` is a run that reacts to a tap (the view shows a hand pointer over it).
    Q_INVOKABLE bool isTappable(const QString &href) const;
    // A tap on the run `href`: opens a link (inside the client through `router`), hands a
    // mention to mentionTapped, or reveals a spoiler.
    Q_INVOKABLE void activate(const QString &href, orvel::Router *router = nullptr);
    // The same with any navigator and opener (tests).
    void activate(const QString &href, LinkNavigator *navigator, UrlOpener &opener);

signals:
    void textChanged();
    void inputChanged();
    void contentChanged();
    void mentionTapped(const QString &handle);

private:
    struct Action
    {
        enum class Kind { Link, Mention, Spoiler };
        Kind kind;
        QString value; // the link text, the handle, or the spoiler's run index
    };
    void rebuild();
    void appendSpans(const QString &text, QString &html);
    QString addAction(Action::Kind kind, const QString &value);

    QString m_text;
    bool m_richMarkup = false;
    bool m_detectMentions = false;
    bool m_mentionsTappable = false;
    QColor m_color = QColor(0xFF9E9E9E);
    QColor m_linkColor = QColor(0xFF2196F3);
    QColor m_mentionColor = QColor(0xFF2196F3);
    double m_pixelSize = 14;
    bool m_plain = true;
    QString m_html;
    QList<Action> m_actions;
    QSet<int> m_revealed;
};

} // namespace orvel
