#include "bot_content.h"

#include "core/utils/clock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>

#include <md4c.h>

#include <vector>

namespace orvel {

namespace {

// ---- Tags --------------------------------------------------------------------------------------

const QRegularExpression &actionRegex()
{
    static const QRegularExpression re(QStringLiteral("\\[ACTION:(.+?)\\]"));
    return re;
}
const QRegularExpression &listenRegex()
{
    static const QRegularExpression re(QStringLiteral("\\[LISTEN:[^\\]]+\\]"));
    return re;
}
const QRegularExpression &recordingRegex()
{
    static const QRegularExpression re(
        QStringLiteral("\\[\u25B6 \u0421\u043B\u0443\u0448\u0430\u0442\u044C / "
                       "\u0421\u043A\u0430\u0447\u0430\u0442\u044C\\]\\(([^)]+)\\)"));
    return re;
}
const QRegularExpression &colorTextRegex()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:\\[HOT\\]([\\s\\S]+?)\\[/HOT\\])|(?:\\[COLD\\]([\\s\\S]+?)\\[/COLD\\])|"
        "(?:\\[C:(red|blue|yellow|green)\\]([\\s\\S]+?)\\[/C\\])"));
    return re;
}
const QRegularExpression &colorBadgeRegex()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:\\[HOT_BADGE\\]([\\s\\S]+?)\\[/HOT_BADGE\\])|"
        "(?:\\[COLD_BADGE\\]([\\s\\S]+?)\\[/COLD_BADGE\\])|"
        "(?:\\[B:(red|blue|yellow|green)\\]([\\s\\S]+?)\\[/B\\])"));
    return re;
}

QStringList captures(const QString &text, const QRegularExpression &re)
{
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// ---- Colour elements ---------------------------------------------------------------------------

// A colour tag found inside one block; in the text handed to Markdown it is one private-use
// character, so nothing inside it is read as Markdown.
struct ColorElement
{
    bool badge = false;
    QString color;
    QString text;   // inner text as written
    QString source; // the whole tag as written (shown inside code)
};

constexpr char16_t kPlaceholderBase = 0xE000;
constexpr char16_t kPlaceholderLast = 0xF8FF;
constexpr int kMaxElements = kPlaceholderLast - kPlaceholderBase + 1;

std::optional<ColorElement> elementOf(const QRegularExpressionMatch &m, bool badge)
{
    ColorElement e;
    e.badge = badge;
    e.source = m.captured(0);
    if (m.capturedStart(1) >= 0) {
        e.color = QStringLiteral("red");
        e.text = m.captured(1);
    } else if (m.capturedStart(2) >= 0) {
        e.color = QStringLiteral("blue");
        e.text = m.captured(2);
    } else if (m.capturedStart(3) >= 0 && m.capturedStart(4) >= 0) {
        e.color = m.captured(3);
        e.text = m.captured(4);
    } else {
        return std::nullopt;
    }
    // Continuation lines of a list item or quote carry their indentation in the source.
    static const QRegularExpression indent(QStringLiteral("\n[ \t]+"));
    e.text.replace(indent, QStringLiteral("\n"));
    return e;
}

// ---- Pass 1: the source range of each block's inline text ------------------------------------

struct RangeCollector
{
    const char *base = nullptr;
    size_t size = 0;
    int codeDepth = 0;
    bool open = false;
    size_t start = 0;
    size_t end = 0;
    std::vector<std::pair<size_t, size_t>> ranges;

    void close()
    {
        if (open)
            ranges.emplace_back(start, end);
        open = false;
    }
};

int rangeEnterBlock(MD_BLOCKTYPE type, void *, void *user)
{
    auto *r = static_cast<RangeCollector *>(user);
    r->close();
    if (type == MD_BLOCK_CODE)
        ++r->codeDepth;
    return 0;
}
int rangeLeaveBlock(MD_BLOCKTYPE type, void *, void *user)
{
    auto *r = static_cast<RangeCollector *>(user);
    r->close();
    if (type == MD_BLOCK_CODE)
        --r->codeDepth;
    return 0;
}
int rangeSpan(MD_SPANTYPE, void *, void *) { return 0; }
int rangeText(MD_TEXTTYPE, const MD_CHAR *text, MD_SIZE size, void *user)
{
    auto *r = static_cast<RangeCollector *>(user);
    // Line breaks and NUL replacements come from md4c's own strings, not the input.
    if (r->codeDepth > 0 || text < r->base || text + size > r->base + r->size)
        return 0;
    const size_t from = size_t(text - r->base);
    if (!r->open) {
        r->open = true;
        r->start = from;
        r->end = from + size;
    } else {
        r->start = std::min(r->start, from);
        r->end = std::max(r->end, from + size);
    }
    return 0;
}

constexpr unsigned kFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                            MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS |
                            MD_FLAG_NOHTML;

// Replaces every colour tag lying inside one block by its placeholder.
QByteArray substituteColorTags(const QByteArray &source, QList<ColorElement> &elements)
{
    RangeCollector collector;
    collector.base = source.constData();
    collector.size = size_t(source.size());
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = rangeEnterBlock;
    parser.leave_block = rangeLeaveBlock;
    parser.enter_span = rangeSpan;
    parser.leave_span = rangeSpan;
    parser.text = rangeText;
    md_parse(source.constData(), MD_SIZE(source.size()), &parser, &collector);
    collector.close();

    QByteArray out;
    out.reserve(source.size());
    size_t copied = 0;
    for (const auto &[start, end] : collector.ranges) {
        if (start < copied)
            continue;
        const QString block = QString::fromUtf8(source.constData() + start, qsizetype(end - start));
        qsizetype pos = 0;
        qsizetype bytePos = qsizetype(start);
        qsizetype charsCounted = 0;
        while (pos < block.size() && elements.size() < kMaxElements) {
            const QRegularExpressionMatch text = colorTextRegex().match(block, pos);
            const QRegularExpressionMatch badge = colorBadgeRegex().match(block, pos);
            const bool useText = text.hasMatch() &&
                                 (!badge.hasMatch() || text.capturedStart() <= badge.capturedStart());
            const QRegularExpressionMatch &m = useText ? text : badge;
            if (!m.hasMatch())
                break;
            const std::optional<ColorElement> e = elementOf(m, !useText);
            if (!e) {
                pos = m.capturedStart() + 1;
                continue;
            }
            bytePos += block.mid(charsCounted, m.capturedStart() - charsCounted).toUtf8().size();
            charsCounted = m.capturedStart();
            out.append(source.constData() + copied, bytePos - qsizetype(copied));
            out.append(QString(QChar(char16_t(kPlaceholderBase + elements.size()))).toUtf8());
            elements << *e;
            bytePos += m.captured(0).toUtf8().size();
            charsCounted = m.capturedEnd();
            copied = size_t(bytePos);
            pos = m.capturedEnd();
        }
    }
    out.append(source.constData() + copied, source.size() - qsizetype(copied));
    return out;
}

// ---- Pass 2: blocks --------------------------------------------------------------------------

QString attributeText(const MD_ATTRIBUTE &a)
{
    return QString::fromUtf8(a.text, qsizetype(a.size));
}

QString decodeEntity(const QString &entity)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("&amp;"), QStringLiteral("&")},  {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},   {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")}, {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
    };
    if (const auto it = named.find(entity); it != named.end())
        return *it;
    if (entity.startsWith(u"&#") && entity.endsWith(u';')) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar(0xFFFD));
    }
    return entity;
}

struct Renderer
{
    BotContent *out = nullptr;
    bool dark = false;
    const QList<ColorElement> *elements = nullptr;

    struct ListState
    {
        bool ordered = false;
        unsigned next = 1;
    };
    QList<ListState> lists;
    int quoteDepth = 0;
    bool itemPending = false;
    QString itemMarker;
    int itemTask = -1;
    qsizetype leaf = -1;  // index of the open block taking inline text
    qsizetype table = -1; // index of the open table
    bool inCell = false;
    int codeSpan = 0;
    qsizetype openLink = -1; // the link whose shown text is being read

    QString *target()
    {
        if (inCell && table >= 0 && !out->blocks[table].rows.isEmpty() &&
            !out->blocks[table].rows.last().isEmpty())
            return &out->blocks[table].rows.last().last();
        if (leaf >= 0)
            return &out->blocks[leaf].html;
        return nullptr;
    }
    bool inCodeBlock() const { return leaf >= 0 && out->blocks[leaf].kind == BotBlock::Kind::Code; }

    void closeLeaf()
    {
        if (leaf >= 0 && out->blocks[leaf].kind == BotBlock::Kind::Code &&
            out->blocks[leaf].html.endsWith(u'\n'))
            out->blocks[leaf].html.chop(1);
        leaf = -1;
    }
    void openLeaf(BotBlock::Kind kind, int level = 0)
    {
        closeLeaf();
        BotBlock b;
        b.kind = kind;
        b.level = level;
        b.depth = int(lists.size());
        b.quoteDepth = quoteDepth;
        if (itemPending && kind == BotBlock::Kind::Paragraph) {
            b.kind = BotBlock::Kind::ListItem;
            b.marker = itemMarker;
            b.task = itemTask;
            itemPending = false;
        }
        out->blocks << b;
        leaf = out->blocks.size() - 1;
    }

    QString elementHtml(const ColorElement &e) const
    {
        return e.badge ? ColorBadgeBuilder::html(e.text, e.color, dark)
                       : ColorTextBuilder::html(e.text, e.color, dark);
    }
    // Escaped text; placeholders become their element, or the tag as written inside code.
    void append(const QString &text, bool literal, bool escape)
    {
        QString *t = target();
        if (!t) {
            openLeaf(BotBlock::Kind::Paragraph);
            t = target();
        }
        if (openLink >= 0)
            out->linkTexts[openLink] += text;
        QString piece;
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u >= kPlaceholderBase && u < kPlaceholderBase + elements->size()) {
                const ColorElement &e = (*elements)[u - kPlaceholderBase];
                if (literal)
                    piece += escape ? e.source.toHtmlEscaped() : e.source;
                else
                    piece += elementHtml(e);
            } else if (escape) {
                if (ch == u'<')
                    piece += QStringLiteral("&lt;");
                else if (ch == u'>')
                    piece += QStringLiteral("&gt;");
                else if (ch == u'&')
                    piece += QStringLiteral("&amp;");
                else if (ch == u'"')
                    piece += QStringLiteral("&quot;");
                else
                    piece += ch;
            } else {
                piece += ch;
            }
        }
        *t += piece;
    }
    void appendMarkup(const QString &markup)
    {
        if (QString *t = target())
            *t += markup;
    }
    QString linkOpen(const QString &href)
    {
        out->links << href;
        out->linkTexts << QString();
        openLink = out->links.size() - 1;
        return QStringLiteral("<a href=\"link:%1\">").arg(out->links.size() - 1);
    }
};

int enterBlock(MD_BLOCKTYPE type, void *detail, void *user)
{
    auto *r = static_cast<Renderer *>(user);
    switch (type) {
    case MD_BLOCK_QUOTE:
        r->closeLeaf();
        ++r->quoteDepth;
        break;
    case MD_BLOCK_UL:
        r->closeLeaf();
        r->lists << Renderer::ListState{false, 1};
        break;
    case MD_BLOCK_OL:
        r->closeLeaf();
        r->lists << Renderer::ListState{true, static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start};
        break;
    case MD_BLOCK_LI: {
        r->closeLeaf();
        const auto *li = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
        if (r->lists.isEmpty())
            r->lists << Renderer::ListState{};
        Renderer::ListState &list = r->lists.last();
        r->itemPending = true;
        r->itemTask = li->is_task ? (li->task_mark == ' ' ? 0 : 1) : -1;
        r->itemMarker = r->itemTask >= 0 ? QString()
                        : list.ordered  ? QString::number(list.next) + u'.'
                                        : QStringLiteral("\u2022");
        ++list.next;
        break;
    }
    case MD_BLOCK_HR: {
        r->closeLeaf();
        BotBlock b;
        b.kind = BotBlock::Kind::Rule;
        b.depth = int(r->lists.size());
        b.quoteDepth = r->quoteDepth;
        r->out->blocks << b;
        break;
    }
    case MD_BLOCK_H:
        r->openLeaf(BotBlock::Kind::Heading,
                    int(std::min(3u, static_cast<MD_BLOCK_H_DETAIL *>(detail)->level)));
        break;
    case MD_BLOCK_CODE:
        r->openLeaf(BotBlock::Kind::Code);
        break;
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
        r->openLeaf(BotBlock::Kind::Paragraph);
        break;
    case MD_BLOCK_TABLE: {
        r->closeLeaf();
        BotBlock b;
        b.kind = BotBlock::Kind::Table;
        b.depth = int(r->lists.size());
        b.quoteDepth = r->quoteDepth;
        r->out->blocks << b;
        r->table = r->out->blocks.size() - 1;
        break;
    }
    case MD_BLOCK_TR:
        if (r->table >= 0)
            r->out->blocks[r->table].rows.append(QStringList());
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        if (r->table >= 0 && !r->out->blocks[r->table].rows.isEmpty()) {
            r->out->blocks[r->table].rows.last().append(QString());
            r->inCell = true;
        }
        break;
    default:
        break;
    }
    return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void *, void *user)
{
    auto *r = static_cast<Renderer *>(user);
    switch (type) {
    case MD_BLOCK_QUOTE:
        r->closeLeaf();
        --r->quoteDepth;
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        r->closeLeaf();
        if (!r->lists.isEmpty())
            r->lists.removeLast();
        break;
    case MD_BLOCK_LI:
        r->closeLeaf();
        // An empty item still shows its marker.
        if (r->itemPending)
            r->openLeaf(BotBlock::Kind::Paragraph);
        r->closeLeaf();
        r->itemPending = false;
        break;
    case MD_BLOCK_H:
    case MD_BLOCK_CODE:
    case MD_BLOCK_P:
    case MD_BLOCK_HTML:
        r->closeLeaf();
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        r->inCell = false;
        break;
    case MD_BLOCK_TABLE:
        r->table = -1;
        break;
    default:
        break;
    }
    return 0;
}

int enterSpan(MD_SPANTYPE type, void *detail, void *user)
{
    auto *r = static_cast<Renderer *>(user);
    if (!r->target())
        r->openLeaf(BotBlock::Kind::Paragraph);
    switch (type) {
    case MD_SPAN_EM:
        r->appendMarkup(QStringLiteral("<i>"));
        break;
    case MD_SPAN_STRONG:
        r->appendMarkup(QStringLiteral("<b>"));
        break;
    case MD_SPAN_DEL:
        r->appendMarkup(QStringLiteral("<s>"));
        break;
    case MD_SPAN_CODE:
        ++r->codeSpan;
        r->appendMarkup(QStringLiteral("<span style=\"font-family:'monospace'; background-color:%1\">")
                            .arg(r->dark ? QStringLiteral("#2b313b") : QStringLiteral("#eceff3")));
        break;
    case MD_SPAN_A:
        r->appendMarkup(r->linkOpen(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href)));
        break;
    case MD_SPAN_IMG:
        // Pictures are never fetched: the alt text links to the address.
        r->appendMarkup(r->linkOpen(attributeText(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src)));
        break;
    default:
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void *, void *user)
{
    auto *r = static_cast<Renderer *>(user);
    switch (type) {
    case MD_SPAN_EM:
        r->appendMarkup(QStringLiteral("</i>"));
        break;
    case MD_SPAN_STRONG:
        r->appendMarkup(QStringLiteral("</b>"));
        break;
    case MD_SPAN_DEL:
        r->appendMarkup(QStringLiteral("</s>"));
        break;
    case MD_SPAN_CODE:
        --r->codeSpan;
        r->appendMarkup(QStringLiteral("</span>"));
        break;
    case MD_SPAN_A:
    case MD_SPAN_IMG:
        r->appendMarkup(QStringLiteral("</a>"));
        r->openLink = -1;
        break;
    default:
        break;
    }
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR *data, MD_SIZE size, void *user)
{
    auto *r = static_cast<Renderer *>(user);
    const QString t = QString::fromUtf8(data, qsizetype(size));
    const bool code = r->inCodeBlock();
    switch (type) {
    case MD_TEXT_NULLCHAR:
        r->append(QString(QChar(0xFFFD)), true, !code);
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        if (code)
            r->append(QStringLiteral("\n"), true, false);
        else if (r->target())
            r->appendMarkup(QStringLiteral("<br/>"));
        break;
    case MD_TEXT_ENTITY:
        r->append(decodeEntity(t), true, !code);
        break;
    case MD_TEXT_CODE:
        r->append(t, true, !code);
        break;
    default:
        r->append(t, r->codeSpan > 0 || code, !code);
        break;
    }
    return 0;
}

QString hexOf(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

QSizeF badgeSize(const QString &text)
{
    constexpr qreal kPixelSize = 11;
    qreal width = text.size() * 6.5;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font;
        font.setPixelSize(int(kPixelSize));
        font.setWeight(QFont::DemiBold);
        width = QFontMetricsF(font).horizontalAdvance(text);
    }
    return QSizeF(std::ceil(width) + 14, 18);
}

} // namespace

// ---- Palette and builders ----------------------------------------------------------------------

namespace MarkdownColorPalette {

std::optional<QColor> textColor(const QString &name, bool dark)
{
    if (name == u"red")
        return QColor(dark ? 0xFFEF4444 : 0xFFDC2626);
    if (name == u"blue")
        return QColor(dark ? 0xFF167EF2 : 0xFF1570D6);
    if (name == u"yellow")
        return QColor(dark ? 0xFFF59E0B : 0xFFD97706);
    if (name == u"green")
        return QColor(dark ? 0xFF22C55E : 0xFF16A34A);
    return std::nullopt;
}

std::optional<QColor> badgeBackground(const QString &name, bool dark)
{
    std::optional<QColor> c = textColor(name, dark);
    if (c)
        c->setAlphaF(0.15f);
    return c;
}

std::optional<QColor> badgeBorder(const QString &name, bool dark)
{
    std::optional<QColor> c = textColor(name, dark);
    if (c)
        c->setAlphaF(0.35f);
    return c;
}

} // namespace MarkdownColorPalette

namespace {
QString literalHtml(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
}
} // namespace

QString ColorTextBuilder::html(const QString &text, const QString &colorName, bool dark)
{
    const std::optional<QColor> color = MarkdownColorPalette::textColor(colorName, dark);
    if (!color)
        return literalHtml(text);
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(hexOf(*color), literalHtml(text));
}

QString ColorBadgeBuilder::imageSource(const QString &text, const QString &colorName, bool dark)
{
    const QByteArray encoded =
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("image://%1/%2/%3/%4")
        .arg(QLatin1String(kProvider), colorName, dark ? QStringLiteral("1") : QStringLiteral("0"),
             QString::fromLatin1(encoded));
}

QString ColorBadgeBuilder::html(const QString &text, const QString &colorName, bool dark)
{
    if (!MarkdownColorPalette::textColor(colorName, dark))
        return literalHtml(text);
    const QSizeF size = badgeSize(text);
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" align=\"middle\" />")
        .arg(imageSource(text, colorName, dark))
        .arg(size.width())
        .arg(size.height());
}

// ---- Parser ------------------------------------------------------------------------------------

BotContent BotContentParser::parse(const QString &content, bool dark)
{
    BotContent out;
    out.actions = captures(content, actionRegex());
    out.recordings = captures(content, recordingRegex());
    QString body = content;
    body.remove(actionRegex());
    body.remove(listenRegex());
    body.remove(recordingRegex());
    out.body = body.trimmed();
    if (out.body.isEmpty())
        return out;

    // Our placeholders are private-use characters: any in the text itself cannot show anyway.
    QString text = out.body;
    for (QChar &ch : text) {
        if (ch.unicode() >= kPlaceholderBase && ch.unicode() <= kPlaceholderLast)
            ch = QChar(0xFFFD);
    }
    // Without footnotes in the renderer, a footnote definition would read as a link
    // definition and vanish; it stays text.
    static const QRegularExpression footnote(QStringLiteral("^( {0,3})\\[\\^"),
                                             QRegularExpression::MultilineOption);
    text.replace(footnote, QStringLiteral("\\1\\[^"));

    QList<ColorElement> elements;
    const QByteArray source = substituteColorTags(text.toUtf8(), elements);

    Renderer renderer;
    renderer.out = &out;
    renderer.dark = dark;
    renderer.elements = &elements;
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = orvel::text;
    md_parse(source.constData(), MD_SIZE(source.size()), &parser, &renderer);
    renderer.closeLeaf();
    return out;
}

// ---- Action buttons ----------------------------------------------------------------------------

ActionStyle pickStyle(const QString &label)
{
    const QString lower = label.toLower();
    const auto has = [&](const char16_t *word) { return lower.contains(QString::fromUtf16(word)); };
    const auto emoji = [&](const char16_t *e) { return label.contains(QString::fromUtf16(e)); };
    if (emoji(u"\U0001F4CB"))
        return {QColor(0xFF6366F1), QStringLiteral("list_alt")};
    if (emoji(u"\U0001F4B0"))
        return {QColor(0xFFFFB300), QStringLiteral("account_balance_wallet")};
    if (emoji(u"\U0001F3E6"))
        return {QColor(0xFF14B8A6), QStringLiteral("account_balance")};
    if (emoji(u"\U0001F504"))
        return {QColor(0xFFEF4444), QStringLiteral("refresh")};
    if (emoji(u"\U0001F3A7"))
        return {QColor(0xFF8B5CF6), QStringLiteral("headphones")};
    if (has(u"достаточно") || has(u"стоп"))
        return {QColor(0xFFF59E0B), QStringLiteral("stop")};
    if (has(u"сводка") || has(u"итоги"))
        return {QColor(0xFF3B82F6), QStringLiteral("analytics")};
    if (has(u"продолжить") || has(u"начинай"))
        return {QColor(0xFF34D399), QStringLiteral("play_arrow")};
    if (has(u"ищи") || has(u"search"))
        return {QColor(0xFF8B5CF6), QStringLiteral("search")};
    return {QColor(0xFF34D399), QStringLiteral("check")};
}

std::optional<QUrl> botLinkTarget(const QString &target)
{
    QString t = target.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const bool web = t.startsWith(u"http://", Qt::CaseInsensitive) ||
                     t.startsWith(u"https://", Qt::CaseInsensitive);
    if (!web) {
        // "host:port" is an address; any other "name:" is a scheme we do not open.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
        if (scheme.match(t).hasMatch())
            return std::nullopt;
        t.prepend(QStringLiteral("https://"));
    }
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString s = url.scheme().toLower();
    if (s != u"http" && s != u"https")
        return std::nullopt;
    return url;
}

// ---- Guard -------------------------------------------------------------------------------------

namespace {
QDateTime &lastActionTap()
{
    static QDateTime last(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    return last;
}
} // namespace

bool BotActionGuard::tryAccept(const Clock &clock)
{
    const QDateTime now = clock.nowLocal();
    const qint64 since = lastActionTap().msecsTo(now);
    // A clock set back must not block every button until it catches up.
    if (since >= 0 && since < kIntervalMs)
        return false;
    lastActionTap() = now;
    return true;
}

void BotActionGuard::reset()
{
    lastActionTap() = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

} // namespace orvel
