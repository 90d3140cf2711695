/*
 * Turns a text into HTML whose tappable parts point into a list of actions, and carries out the
 * action of a tapped part. A changed input leads to rebuild(), which empties the list, fills it
 * again through addAction while it writes the HTML, and announces the result with contentChanged.
 * A tap comes back through activate(), which looks the href up in the same list, so an href is
 * valid only until the next rebuild. Revealed spoilers are kept apart from the actions and so
 * survive a rebuild.
 */
#include "qml/linkified_text_model.h"

#include "core/url_scheme/url_opener.h"
#include "core/utils/rich_text.h"
#include "qml/link_gate.h"
#include "qml/link_opener.h"
#include "qml/link_spans.h"

#include <algorithm>

namespace orvel {

namespace {

// Gives "#aarrggbb", so the alpha survives; the spoiler's background depends on it.
QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QString escaped(const QString &text)
{
    // Line breaks stay line breaks inside the pre-wrap block.
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
}

} // namespace

LinkifiedTextModel::LinkifiedTextModel(QObject *parent) : QObject(parent)
{
    connect(this, &LinkifiedTextModel::inputChanged, this, &LinkifiedTextModel::rebuild);
}

LinkifiedTextModel::~LinkifiedTextModel() = default;

void LinkifiedTextModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Listeners of textChanged still see the old HTML; contentChanged tells when the new one is
    // ready.
    emit textChanged();
    rebuild();
}

// An equal value returns early and saves a rebuild; a new one rebuilds through the connection made
// in the constructor.
#define ORVEL_SETTER(Name, member, Type)                                                           \
    void LinkifiedTextModel::Name(Type value)                                                      \
    {                                                                                              \
        if (member == value)                                                                       \
            return;                                                                                \
        member = value;                                                                            \
        emit inputChanged();                                                                       \
    }
ORVEL_SETTER(setRichMarkup, m_richMarkup, bool)
ORVEL_SETTER(setDetectMentions, m_detectMentions, bool)
ORVEL_SETTER(setMentionsTappable, m_mentionsTappable, bool)
ORVEL_SETTER(setColor, m_color, const QColor &)
ORVEL_SETTER(setLinkColor, m_linkColor, const QColor &)
ORVEL_SETTER(setMentionColor, m_mentionColor, const QColor &)
ORVEL_SETTER(setPixelSize, m_pixelSize, double)
#undef ORVEL_SETTER

QList<int> LinkifiedTextModel::revealedSpoilers() const
{
    QList<int> out(m_revealed.begin(), m_revealed.end());
    std::sort(out.begin(), out.end());
    return out;
}

QString LinkifiedTextModel::addAction(Action::Kind kind, const QString &value)
{
    m_actions.append({kind, value});
    // The href is the position just filled: the first action gets "0", the next "1".
    return QString::number(m_actions.size() - 1);
}

void LinkifiedTextModel::appendSpans(const QString &text, QString &html)
{
    for (const TextRun &run : linkifyRuns(text, m_detectMentions)) {
        switch (run.kind) {
        case TextRun::Kind::Plain:
            html += escaped(run.text);
            break;
        case TextRun::Kind::Link:
            // The action keeps the bidirectional controls that the label loses, so doubtAbout can
            // still find them. Filling all places in one arg() call keeps a "%1" in the message
            // from being taken for a placeholder.
            html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">"
                                   "%3</a>")
                        .arg(addAction(Action::Kind::Link, run.text), css(m_linkColor),
                             escaped(withoutBidiControls(run.text)));
            break;
        case TextRun::Kind::Mention:
            if (m_mentionsTappable) {
                html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">"
                                       "%3</a>")
                            .arg(addAction(Action::Kind::Mention, run.text.mid(1)),
                                 css(m_mentionColor), escaped(run.text));
            } else {
                html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                            .arg(css(m_mentionColor), escaped(run.text));
            }
            break;
        }
    }
}

void LinkifiedTextModel::rebuild()
{
    m_actions.clear();
    QString html;
    bool plain = false;
    if (m_richMarkup && hasRichMarkup(m_text)) {
        const QList<RichToken> tokens = parseRichText(m_text);
        // One pixel below the text size: 14 gives 13. A size of zero or less counts as 14.
        const double codeSize = (m_pixelSize > 0 ? m_pixelSize : 14) - 1;
        for (int i = 0; i < tokens.size(); ++i) {
            const RichToken &token = tokens[i];
            const QString body = escaped(token.text);
            switch (token.style) {
            case RichStyle::plain:
                // Only plain tokens are searched for links and mentions; a URL inside a bold or
                // code token shows as text.
                appendSpans(token.text, html);
                break;
            case RichStyle::bold:
                html += QStringLiteral("<span style=\"font-weight:700\">%1</span>").arg(body);
                break;
            case RichStyle::italic:
                html += QStringLiteral("<i>%1</i>").arg(body);
                break;
            case RichStyle::strike:
                html += QStringLiteral("<s>%1</s>").arg(body);
                break;
            case RichStyle::code:
                // The size is filled in first and the body last, so a "%1" or "%2" in the body is
                // left alone.
                html += QStringLiteral("<span style=\"font-family:monospace; font-size:%1px\">"
                                       "%2</span>")
                            .arg(codeSize)
                            .arg(body);
                break;
            case RichStyle::spoiler:
                // The index counts tokens of every style, not spoilers alone, and is the same
                // number the spoiler's action stores.
                if (m_revealed.contains(i)) {
                    html += body;
                } else {
                    const QColor base = m_color.isValid() ? m_color : QColor(0xFF9E9E9E);
                    QColor veil = base;
                    // Letters in the base colour do not stand out on a veil of that same colour;
                    // an opaque base gives a veil of alpha 0.85.
                    veil.setAlphaF(base.alphaF() * 0.85f);
                    html += QStringLiteral("<a href=\"%1\" style=\"color:%2; background-color:%3;"
                                           " text-decoration:none\">%4</a>")
                                .arg(addAction(Action::Kind::Spoiler, QString::number(i)),
                                     css(base), css(veil), body);
                }
                break;
            }
        }
    } else {
        const QList<TextRun> runs = linkifyRuns(m_text, m_detectMentions);
        // Empty text gives one plain run, so it is plain too, and so is a lone mention that cannot
        // be tapped. The HTML is then left empty.
        plain = runs.size() == 1 && (runs.first().kind == TextRun::Kind::Plain ||
                                     (runs.first().kind == TextRun::Kind::Mention &&
                                      !m_mentionsTappable));
        if (!plain)
            appendSpans(m_text, html);
    }
    m_plain = plain;
    m_html = plain ? QString()
                   : QStringLiteral("<span style=\"white-space:pre-wrap\">") + html +
                         QStringLiteral("</span>");
    emit contentChanged();
}

bool LinkifiedTextModel::isTappable(const QString &href) const
{
    bool ok = false;
    const int index = href.toInt(&ok);
    return ok && index >= 0 && index < m_actions.size();
}

void LinkifiedTextModel::activate(const QString &href, Router *router)
{
    // Lives on the stack, which is enough because openLink uses it before it returns.
    RouterLinkNavigator navigator(router);
    activate(href, router ? &navigator : nullptr, UrlOpener::instance());
}

void LinkifiedTextModel::activate(const QString &href, LinkNavigator *navigator,
                                  UrlOpener &opener)
{
    if (!isTappable(href))
        return;
    // A copy, because a reveal rebuilds and clears m_actions, and a handler of mentionTapped may
    // change the text and do the same.
    const Action action = m_actions.at(href.toInt());
    switch (action.kind) {
    case Action::Kind::Link:
        openLink(action.value, navigator, opener,
                 [&opener](const LinkDoubt &doubt, const QUrl &url) {
                     LinkGate::instance().ask(doubt, url, opener);
                 });
        break;
    case Action::Kind::Mention:
        emit mentionTapped(action.value);
        break;
    case Action::Kind::Spoiler:
        // The rebuild gives the revealed spoiler no action, so later ones move up: of actions 0, 1
        // and 2, revealing 1 turns 2 into 1.
        m_revealed.insert(action.value.toInt());
        rebuild();
        break;
    }
}

} // namespace orvel
