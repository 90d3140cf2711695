/*
 * Turns the chat state, the pending replicas and the download states into list rows, newest first,
 * and leads a tapped action to its page. The model's setters store their value and call rebuild(),
 * which makes all rows afresh and then works out the loading, error and empty overlays. Long texts
 * are shown in pieces whose borders keep clear of web addresses where possible. Links in the HTML
 * carry only a number; a click is resolved by splitting the same text again and counting to that
 * number, so the HTML and the lookup must work on identical text.
 */
#include "features/assistant/presentation/chat/assistant_chat_feed.h"

#include "core/url_scheme/url_opener.h"
#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"
#include "core/utils/shown_text.h"
#include "core/utils/url_path.h"

#include <QLocale>
#include <algorithm>
#include <QRegularExpression>
#include <QUrl>

namespace orvel {

namespace {

// A bracket closing around an address stays outside it, while a full stop right behind it becomes
// part of it. endsAddress must name the same stopping characters, or linkSafeCut would misjudge
// where an address ends.
const QRegularExpression &urlPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(https?://[^\s<>()\[\]]+)"));
    return re;
}

// Where the address pattern stops: ASCII white space and the brackets it leaves out.
bool endsAddress(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r':
    case u'<': case u'>': case u'(': case u')': case u'[': case u']':
        return true;
    default:
        return false;
    }
}

// Only http and https pass, so a file or script address from a message or an action is never
// handed on for opening. QUrl lower-cases the scheme, which is why comparing with small letters is
// enough.
std::optional<QUrl> webUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<AssistantAction> feedAction(const Json &metadata)
{
    // A field of another type gives no bubble rather than a bubble that half works.
    const Json *action = metadata.is_object() && metadata.contains("action") ? &metadata["action"]
                                                                              : nullptr;
    if (action && action->is_object()) {
        for (const char *key : {"type", "entityId", "title", "conversationId"}) {
            // A missing key passes here and is left to fromMetadata; only a present one of the
            // wrong type stops the bubble, and conversationId alone may be null. The key is
            // compared through string_view because two plain char pointers would compare by
            // address.
            if (action->contains(key) && !(*action)[key].is_string()
                && !(key == std::string_view("conversationId") && (*action)[key].is_null()))
                return std::nullopt;
        }
    }
    return AssistantAction::fromMetadata(metadata);
}

// The spans joined in order give the text back unchanged. Words, an address and more words make
// three spans; a text that begins with an address gets no empty span in front of it.
QList<ReplySpan> linkifiedSpans(const QString &text)
{
    QList<ReplySpan> spans;
    qsizetype at = 0;
    auto it = urlPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            spans.append({text.mid(at, m.capturedStart() - at), false});
        spans.append({m.captured(), true});
        at = m.capturedEnd();
    }
    if (at < text.size())
        spans.append({text.mid(at), false});
    return spans;
}

// The href is the link's number among the link spans, 0 for the first, and not its address; linkAt
// counts the same way to find it again.
QString linkifiedHtml(const QList<ReplySpan> &spans, const QColor &linkColor)
{
    QString html;
    int link = 0;
    for (const ReplySpan &span : spans) {
        // Escaping has to come before the line breaks are put in, otherwise the break tags would
        // be escaped too and shown as text.
        QString piece = span.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
        // The text goes in with the last arg call, so a "%20" inside an address is not taken for a
        // place marker by a later one.
        if (span.link)
            html += QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline\">%3</a>")
                        .arg(link++)
                        .arg(linkColor.name(), piece);
        else
            html += piece;
    }
    return html;
}

// The text must be the very one the HTML was made from, since the spans are worked out again and
// counted. A negative or too large index finds nothing.
std::optional<QUrl> linkAt(const QString &text, int index)
{
    int n = 0;
    for (const ReplySpan &span : linkifiedSpans(text)) {
        if (!span.link)
            continue;
        if (n++ == index)
            return webUrl(span.text);
    }
    return std::nullopt;
}

// Moves a wanted cut back to the start of the address it would split: with an address that starts
// at 2990 after a space, a cut at 3000 becomes 2990. A cut at either end of the text or right at a
// stopping character splits no address and stays.
qsizetype linkSafeCut(const QString &text, qsizetype at)
{
    at = textBoundary(text, std::min(at, text.size()));
    if (at <= 0 || at >= text.size() || endsAddress(text.at(at)))
        return at;
    // An address longer than a shown piece is cut anyway: the run is looked at no further.
    const qsizetype floor = std::max<qsizetype>(0, at - kShownTextUnits);
    // Walks back to the nearest stopping character, so that the units from `run` up to `at` hold
    // no white space or bracket.
    qsizetype run = at;
    while (run > floor && !endsAddress(text.at(run - 1)))
        --run;
    // The first address that starts in the run before `at` takes the rest of the run (its
    // "https://" may itself run across `at`).
    const QStringView from = QStringView(text).mid(run, at - run + 8);
    // An "http" found at or behind the cut is not split by it and ends the search. One that no
    // "://" follows is passed over and the search goes on behind it.
    for (qsizetype i = from.indexOf(u"http"); i >= 0 && run + i < at;
         i = from.indexOf(u"http", i + 1)) {
        const QStringView rest = from.mid(i);
        // An address at the very start of the text has nothing before it to cut at, and returning
        // 0 would make an empty piece, so the wanted cut stays.
        if (rest.startsWith(u"http://") || rest.startsWith(u"https://"))
            return run + i > 0 ? run + i : at;
    }
    return at;
}

// Each start is also the end of the piece before it. With 100 units, 250 units of plain words give
// 0, 100 and 200; an empty text still has one piece, starting at 0.
QList<qsizetype> textPieceStarts(const QString &text, qsizetype units)
{
    QList<qsizetype> starts{0};
    qsizetype at = 0;
    // A piece of one unit could not hold a surrogate pair whole, so a limit of 1 or less leaves
    // the text in one piece.
    while (units > 1 && text.size() - at > units) {
        qsizetype next = linkSafeCut(text, at + units);
        // An address longer than a piece is cut after all.
        if (next <= at)
            next = textBoundary(text, at + units);
        starts << next;
        at = next;
    }
    return starts;
}

// 1536 bytes give "2 KB", 300 bytes "0 KB" and 1572864 bytes "1.5 MB". MB is the largest unit, so
// 2 GiB reads "2048.0 MB"; an unknown size gives an empty label.
QString fileSizeLabel(std::optional<qint64> size)
{
    if (!size)
        return {};
    const double k = double(*size) / 1024.0;
    if (k >= 1024.0)
        return QString::number(k / 1024.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(k, 'f', 0) + QStringLiteral(" KB");
}

// Another role, such as the user's, does not decide the matter by itself: the message still counts
// as the assistant's when it is a system one.
bool isAssistantMessage(const MessageEntity &message)
{
    if (message.metadata) {
        const Json *role = message.metadata->find("assistantRole");
        if (role && role->is_string() && role->get<std::string>() == "assistant")
            return true;
    }
    return message.isSystem;
}

// Returns true once a page or link was handed on, and false with nothing pushed when the action
// lacks a usable id or address.
bool navigateToAssistantAction(const AssistantAction &action, const PushLocation &push,
                               const OpenWebLink &openWeb)
{
    const auto segment = [](const QString &id) -> std::optional<QString> {
        if (!isSafePathSegment(id))
            return std::nullopt;
        return pathSegment(id);
    };
    const auto pushTo = [&](const QString &prefix, const QString &id,
                            const QVariant &extra = {}) {
        const std::optional<QString> s = segment(id);
        if (!s)
            return false;
        push(prefix + *s, extra);
        return true;
    };
    switch (action.type) {
    case AssistantActionType::messageSent:
        if (!action.conversationId)
            return false;
        // Here entityId is the message and only conversationId names the page, so the message
        // travels as the extra value to be highlighted. For analystReply and channelPost entityId
        // is itself the conversation.
        return pushTo(QStringLiteral("/dashboard/messenger/"), *action.conversationId,
                      QVariantMap{{QStringLiteral("highlightMessageId"), action.entityId}});
    case AssistantActionType::eventCreated:
        // The id stands in the query and not in the path, so it is encoded as a form value instead
        // of going through the segment check.
        push(QStringLiteral("/dashboard/calendar?eventId=") + formQueryComponent(action.entityId),
             {});
        return true;
    case AssistantActionType::analystReply:
    case AssistantActionType::channelPost:
        return pushTo(QStringLiteral("/dashboard/messenger/"), action.entityId);
    case AssistantActionType::callMade:
        push(QStringLiteral("/dashboard/call-history"), {});
        return true;
    case AssistantActionType::contactAdded:
        return pushTo(QStringLiteral("/dashboard/user/"), action.entityId);
    case AssistantActionType::webLink: {
        const std::optional<QUrl> url = webUrl(action.entityId);
        if (!url || !openWeb)
            return false;
        openWeb(action.entityId, *url);
        return true;
    }
    }
    return false;
}

QString assistantActionIcon(AssistantActionType type)
{
    switch (type) {
    case AssistantActionType::messageSent:
        return QStringLiteral("chat_bubble_outline");
    case AssistantActionType::eventCreated:
        return QStringLiteral("event");
    case AssistantActionType::analystReply:
        return QStringLiteral("insights");
    case AssistantActionType::callMade:
        return QStringLiteral("phone");
    case AssistantActionType::contactAdded:
        return QStringLiteral("person_add");
    case AssistantActionType::channelPost:
        return QStringLiteral("campaign");
    case AssistantActionType::webLink:
        return QStringLiteral("link");
    }
    return QStringLiteral("link");
}

AssistantChatFeedModel::AssistantChatFeedModel(QObject *parent) : KeyedListModel(parent) {}

QHash<int, QByteArray> AssistantChatFeedModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {AssistantRole, "assistant"},
            {TextRole, "text"},
            {HtmlRole, "html"},
            {TimeRole, "time"},
            {FileUrlRole, "fileUrl"},
            {FileNameRole, "fileName"},
            {FileSizeRole, "fileSize"},
            {DownloadingRole, "downloading"},
            {HasActionRole, "hasAction"},
            {ActionTitleRole, "actionTitle"},
            {ActionIconRole, "actionIcon"},
            {DownloadPercentRole, "downloadPercent"},
            {DownloadFailedRole, "downloadFailed"},
            {CutRole, "cut"}};
}

QVariant AssistantChatFeedModel::roleData(const AssistantFeedRow &r, int role) const
{
    switch (role) {
    case KindRole:
        return int(r.kind);
    case KeyRole:
        return r.key;
    case AssistantRole:
        return r.assistant;
    case TextRole:
        return r.text;
    case HtmlRole:
        return r.html;
    case TimeRole:
        return r.time;
    case FileUrlRole:
        return r.fileUrl;
    case FileNameRole:
        return r.fileName;
    case FileSizeRole:
        return r.fileSize;
    case DownloadingRole:
        return r.downloading;
    case HasActionRole:
        return r.action.has_value();
    case ActionTitleRole:
        // Only the shown form is made here; the action kept in the row holds the title as it came.
        return r.action ? shownLine(r.action->title) : QString();
    case ActionIconRole:
        return r.action ? assistantActionIcon(r.action->type) : QString();
    case DownloadPercentRole:
        return r.downloadPercent;
    case DownloadFailedRole:
        return r.downloadFailed;
    case CutRole:
        return r.cut;
    }
    return {};
}

void AssistantChatFeedModel::setLinkColor(const QColor &color)
{
    if (color == m_linkColor)
        return;
    m_linkColor = color;
    // The colour is written into each row's HTML, so rows made earlier would keep the old one.
    rebuild();
}

void AssistantChatFeedModel::update(const AssistantChatState &state,
                                    const QList<PendingReplica> &pending)
{
    // Copies are kept because a later colour or download change rebuilds the rows without being
    // given the state again.
    m_state = state;
    m_pending = pending;
    rebuild();
}

void AssistantChatFeedModel::setDownloading(const QString &url, bool downloading)
{
    if (downloading) {
        // -1 stands for a percentage not known yet. Starting again also clears an earlier failure,
        // so a row does not show both. The state is kept by address, so messages with the same
        // file share it.
        m_downloading.insert(url, -1);
        m_failed.remove(url);
    } else {
        m_downloading.remove(url);
    }
    rebuild();
}

void AssistantChatFeedModel::setDownloadProgress(const QString &url, qint64 received,
                                                 qint64 total)
{
    const auto it = m_downloading.find(url);
    // A progress report that arrives after the download has ended is dropped and does not mark the
    // file as downloading again.
    if (it == m_downloading.end())
        return;
    // 512 of 2048 bytes give 25. A total of zero or less means the size is unknown and keeps -1;
    // the clamp holds 100 when more arrives than was announced.
    const int percent = total > 0 ? int(std::clamp<qint64>(received * 100 / total, 0, 100)) : -1;
    // Whole percents only: the feed is not rebuilt for every network read.
    if (*it == percent)
        return;
    *it = percent;
    rebuild();
}

void AssistantChatFeedModel::setDownloadFailed(const QString &url, bool failed)
{
    if (failed == m_failed.contains(url))
        return;
    if (failed)
        m_failed.insert(url);
    else
        m_failed.remove(url);
    rebuild();
}

// The state holds the oldest message first and the rows run the other way: with messages a and b,
// one pending p and a turn being sent, the rows are typing, p, b, a.
void AssistantChatFeedModel::rebuild()
{
    std::vector<AssistantFeedRow> rows;
    const AssistantChatStatus status = m_state.status;
    if (status == AssistantChatStatus::sending) {
        AssistantFeedRow typing;
        typing.kind = AssistantFeedRow::Typing;
        typing.key = QStringLiteral("typing");
        typing.assistant = true;
        rows.push_back(std::move(typing));
    }
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        AssistantFeedRow row;
        row.kind = AssistantFeedRow::Pending;
        // The key is the place in the pending list and says nothing of the content, so it passes
        // to another text when an earlier entry goes away.
        row.key = QStringLiteral("pending:") + QString::number(i);
        row.assistant = m_pending[i].role == u"assistant";
        row.text = m_pending[i].text;
        rows.push_back(std::move(row));
    }
    for (qsizetype i = m_state.messages.size() - 1; i >= 0; --i) {
        const MessageEntity &m = m_state.messages[i];
        AssistantFeedRow row;
        row.key = m.id;
        row.assistant = isAssistantMessage(m);
        // A bubble lays out the start of a long text, as the chat room's does: laying out and
        // drawing all of it costs memory in proportion to its length. The whole opens in
        // pieces (textPiece).
        QList<qsizetype> starts{0};
        // Two starts are enough: piece() takes the end of the first piece from the second start,
        // and the rest of a long text is not searched for addresses here.
        if (m.content.size() > kBubbleTextUnits) {
            const qsizetype end = linkSafeCut(m.content, kBubbleTextUnits);
            starts << (end > 0 ? end : textBoundary(m.content, kBubbleTextUnits));
        }
        row.cut = starts.size() > 1;
        const ShownPiece shown = piece(m, row.assistant, 0, starts);
        row.text = shown.text;
        row.html = shown.html;
        const QDateTime sent = m.sentAt.toQDateTime();
        row.time = sent.isValid() ? sent.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
        if (m.fileUrl) {
            row.fileUrl = *m.fileUrl;
            // Direction controls could make a name appear to end differently from how it does, so
            // they are taken out. A file without a name shows the message text instead.
            row.fileName = withoutBidiControls(m.fileName.value_or(m.content));
            row.fileSize = fileSizeLabel(m.fileSize);
            row.downloading = m_downloading.contains(*m.fileUrl);
            // -1 means either that nothing is downloading or that the size is unknown;
            // `downloading` tells the two apart.
            row.downloadPercent = m_downloading.value(*m.fileUrl, -1);
            row.downloadFailed = m_failed.contains(*m.fileUrl);
        }
        if (m.metadata)
            row.action = feedAction(m.metadata->json());
        rows.push_back(std::move(row));
    }
    setRecords(std::move(rows));
    // The typing row is not counted as content. An error gets the overlay only when there is
    // nothing else to show, and while a turn is sent neither the error nor the empty overlay
    // appears.
    const bool empty = m_state.messages.isEmpty() && m_pending.isEmpty();
    const bool loading = status == AssistantChatStatus::initial
        || status == AssistantChatStatus::loading;
    const bool showError = !loading && empty && status == AssistantChatStatus::error;
    const bool showEmpty = !loading && empty && status == AssistantChatStatus::ready;
    if (loading != m_loading || showError != m_showError || showEmpty != m_showEmpty) {
        m_loading = loading;
        m_showError = showError;
        m_showEmpty = showEmpty;
        emit overlayChanged();
    }
}

std::optional<AssistantAction> AssistantChatFeedModel::actionAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return records()[size_t(row)].action;
}

// Sizes of zero or less count as unknown, and the search goes on to another message with the same
// file.
std::optional<qint64> AssistantChatFeedModel::fileSizeOf(const QString &fileUrl) const
{
    for (const MessageEntity &m : m_state.messages) {
        if (m.fileUrl == fileUrl && m.fileSize && *m.fileSize > 0)
            return m.fileSize;
    }
    return std::nullopt;
}

// The pointer leads into m_state.messages and holds only until the next update() replaces the
// state.
const MessageEntity *AssistantChatFeedModel::messageById(const QString &id) const
{
    for (const MessageEntity &m : m_state.messages)
        if (m.id == id)
            return &m;
    return nullptr;
}

// Only the assistant's texts get links, and `html` stays empty when there are none, which tells
// callers to show `text` as plain. Link numbers begin at 0 again in each piece.
ShownPiece AssistantChatFeedModel::piece(const MessageEntity &m, bool assistant, int index,
                                         const QList<qsizetype> &starts) const
{
    if (index < 0 || index >= starts.size())
        return {};
    const qsizetype from = starts[index];
    const qsizetype to = index + 1 < starts.size() ? starts[index + 1] : m.content.size();
    ShownPiece out;
    out.text = m.content.mid(from, to - from);
    if (assistant) {
        const QList<ReplySpan> spans = linkifiedSpans(out.text);
        if (std::any_of(spans.cbegin(), spans.cend(), [](const ReplySpan &s) { return s.link; }))
            out.html = linkifiedHtml(spans, m_linkColor);
    }
    return out;
}

// An unknown message has 0 pieces, while a known one with empty text has 1.
int AssistantChatFeedModel::textPieceCount(const QString &messageId) const
{
    const MessageEntity *m = messageById(messageId);
    return m ? int(textPieceStarts(m->content, kShownTextUnits).size()) : 0;
}

ShownPiece AssistantChatFeedModel::textPiece(const QString &messageId, int index) const
{
    const MessageEntity *m = messageById(messageId);
    if (!m)
        return {};
    // The starts are worked out again with the same limit as in textPieceCount; a different one
    // would make its indexes point at other pieces.
    return piece(*m, isAssistantMessage(*m), index, textPieceStarts(m->content, kShownTextUnits));
}

// To be used together with textPieceRich for the same piece: the plain form is not escaped and
// must not be laid out as rich text.
QString AssistantChatFeedModel::textPieceShown(const QString &messageId, int index) const
{
    const ShownPiece p = textPiece(messageId, index);
    return p.html.isEmpty() ? p.text : p.html;
}

bool AssistantChatFeedModel::textPieceRich(const QString &messageId, int index) const
{
    return !textPiece(messageId, index).html.isEmpty();
}

// `index` must be the piece whose HTML held the link, because the number in `href` counts only the
// links of that piece.
std::optional<QUrl> AssistantChatFeedModel::pieceLinkOf(const QString &messageId, int index,
                                                        const QString &href) const
{
    bool ok = false;
    const int link = href.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return linkAt(textPiece(messageId, index).text, link);
}

std::optional<QUrl> AssistantChatFeedModel::linkOf(int row, const QString &href) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    bool ok = false;
    const int index = href.toInt(&ok);
    if (!ok)
        return std::nullopt;
    // For a cut message the row's text is just the shown start, the same text its HTML was made
    // from, so the link numbers agree.
    return linkAt(records()[size_t(row)].text, index);
}

} // namespace orvel
