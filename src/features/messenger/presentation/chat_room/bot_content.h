#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace orvel {

class Clock;

// One block of a bot reply as the view draws it. Inline text is rich text we wrote ourselves
// from escaped pieces; links are "link:<n>" naming `BotContent::links[n]`, never the target.
struct BotBlock
{
    enum class Kind { Paragraph, Heading, ListItem, Code, Table, Rule };
    Kind kind = Kind::Paragraph;
    int level = 0;      // Heading: 1 to 3 (4 to 6 look like 3)
    int depth = 0;      // list nesting of the block (0 outside lists)
    int quoteDepth = 0; // quotes around the block
    QString marker;     // ListItem: "•" or "3." (empty with a task box)
    int task = -1;      // ListItem: -1 no task box, 0 open, 1 done
    QString html;       // Paragraph, Heading, ListItem: rich text; Code: plain text
    QList<QStringList> rows; // Table: rich text per cell, the first row the header
    bool operator==(const BotBlock &) const = default;
};

// A bot message's text taken apart: action labels, recording addresses and the blocks of what
// remains.
struct BotContent
{
    QStringList actions;
    QStringList recordings;
    QString body; // the text without the tags, trimmed
    QList<BotBlock> blocks;
    QStringList links;     // targets of "link:<n>"
    QStringList linkTexts; // what each link shows (its own address for a bare one)
    bool operator==(const BotContent &) const = default;
};

// The four colour names and their theme colours.
namespace MarkdownColorPalette {
std::optional<QColor> textColor(const QString &name, bool dark);
std::optional<QColor> badgeBackground(const QString &name, bool dark);
std::optional<QColor> badgeBorder(const QString &name, bool dark);
} // namespace MarkdownColorPalette

// The coloured span of a "color_text" element: the inner text literal, in the colour.
namespace ColorTextBuilder {
QString html(const QString &text, const QString &colorName, bool dark);
}

// The inline picture of a "color_badge" element, drawn by the badge image provider.
namespace ColorBadgeBuilder {
inline constexpr const char *kProvider = "orvelbotbadge";
// "image://orvelbotbadge/<color>/<0|1 dark>/<text percent-encoded>"
QString imageSource(const QString &text, const QString &colorName, bool dark);
QString html(const QString &text, const QString &colorName, bool dark);
} // namespace ColorBadgeBuilder

namespace BotContentParser {
// Tags stripped, Markdown (tables, strikethrough, task lists, autolinks, no raw HTML) and the
// colour tags inside single blocks turned into blocks.
BotContent parse(const QString &content, bool dark = false);
} // namespace BotContentParser

// The colour and icon of an action button; emoji are looked for as written, words in lower case.
struct ActionStyle
{
    QColor color;
    QString icon;
    bool operator==(const ActionStyle &) const = default;
};
ActionStyle pickStyle(const QString &label);

// Where a tapped link in a bot reply goes: "https://" is put in front unless the target starts
// with "http://" or "https://" (any case); only http and https addresses with a host open. A
// target naming another scheme ("javascript:", "file:", "mailto:") opens nothing.
std::optional<QUrl> botLinkTarget(const QString &target);

// One guard for every action button in the process: a tap is taken when at least 1500 ms
// have passed since the last one taken.
class BotActionGuard
{
public:
    static constexpr qint64 kIntervalMs = 1500;
    static bool tryAccept(const Clock &clock);
    // Tests only.
    static void reset();
};

} // namespace orvel
