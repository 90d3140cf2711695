/*
 * Drives the rich parts of a chat row: bot replies, link previews, polls and voice transcripts,
 * with the colours and badge pictures they use. The base item takes its service callbacks from the
 * room and calls start() when QML has completed it, and again when the room changes. Loads run as
 * detached coroutines; after each wait they check that the item still exists and still shows the
 * same message or address, because a row can be reused. Parsed replies, previews and polls sit in
 * caches shared by all rows, so a row made again can show its content without a new request.
 */
#include "room_content.h"

#include "bot_content.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/clock.h"
#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"
#include "qml/link_gate.h"

#include <QCache>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QRegularExpression>
#include <cmath>

namespace orvel {

// ---- Plain rules -------------------------------------------------------------------------------

std::optional<QString> firstUrlIn(const QString &text)
{
    // The match stops at whitespace, an angle bracket, a double quote or a closing parenthesis, so
    // a link written inside quotes or parentheses does not take the closing sign with it.
    static const QRegularExpression re(QStringLiteral("https?://[^\\s<>\")]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(0);
}

QString seamText(const AnalystSeam &seam, const AppLocalizations &texts)
{
    // One part for each step in the order given, with the duration last. A kind that is not listed
    // falls under the "other" wording, so no step is lost.
    QStringList parts;
    for (const SeamStep &step : seam.steps) {
        if (step.kind == u"search")
            parts << QStringLiteral("\U0001F50D ") + texts.analystSeamSearches(step.count);
        else if (step.kind == u"file")
            parts << QStringLiteral("\U0001F4C4 ") + texts.analystSeamFiles(step.count);
        else if (step.kind == u"cmd")
            parts << QStringLiteral("\U0001F4BB ") + texts.analystSeamCommands(step.count);
        else if (step.kind == u"image")
            parts << QStringLiteral("\U0001F3A8 ") + texts.analystSeamImages(step.count);
        else
            parts << QStringLiteral("\u2699\uFE0F ") + texts.analystSeamOther(step.count);
    }
    // Rounds half up to whole seconds: 1499 ms gives 1, 1500 ms gives 2, and 0 to 499 ms gives 0.
    const auto seconds = qint64(std::floor(double(seam.durationMs) / 1000.0 + 0.5));
    parts << QStringLiteral("\u23F1 ") + texts.analystSeamDurationSeconds(seconds);
    return parts.join(QStringLiteral(" \u00B7 "));
}

TypingDot typingDot(double v, int index)
{
    // Each dot runs the same cycle, 0.2 behind the dot before it. fmod keeps the sign, so a
    // negative phase is wrapped into the cycle: v = 0.1 with index 1 gives -0.1, then 0.9. s
    // climbs from 0.5 to 1 at mid-cycle and falls back, so here it is 0.6 and the first result is
    // 0.4 + 0.36 = 0.76.
    double t = std::fmod(v - 0.2 * index, 1.0);
    if (t < 0)
        t += 1.0;
    const double s = t < 0.5 ? t + 0.5 : 1.5 - t;
    return {0.4 + 0.6 * s, s};
}

// ---- Preview cache -----------------------------------------------------------------------------

LinkPreviewCache &LinkPreviewCache::instance()
{
    static LinkPreviewCache cache;
    return cache;
}

std::optional<std::optional<Json>> LinkPreviewCache::find(const QString &url)
{
    // The outer optional tells whether the address is known, the inner one whether it has a
    // preview. An address known to have none is thus told apart from one never asked about.
    const auto it = m_entries.find(url);
    if (it == m_entries.end())
        return std::nullopt;
    // Moves the address to the front as the latest used. Splicing relinks the node without
    // invalidating iterators, so the entry's stored position stays right.
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return it->preview;
}

void LinkPreviewCache::store(const QString &url, std::optional<Json> preview)
{
    if (const auto it = m_entries.find(url); it != m_entries.end()) {
        it->preview = std::move(preview);
        m_uses.splice(m_uses.begin(), m_uses, it->use);
        return;
    }
    m_uses.push_front(url);
    // The entry remembers its place in m_uses, so the list and the map must gain and lose
    // addresses together. The new address is at the front, and the loop drops from the back, where
    // the longest unused one stands.
    m_entries.insert(url, Entry{std::move(preview), m_uses.begin()});
    while (m_entries.size() > kCapacity) {
        m_entries.remove(m_uses.back());
        m_uses.pop_back();
    }
}

void LinkPreviewCache::clear()
{
    m_entries.clear();
    m_uses.clear();
}

// ---- Base --------------------------------------------------------------------------------------

ChatRoomController *RoomContentItem::room() const
{
    return static_cast<ChatRoomController *>(m_room.data());
}

void RoomContentItem::setRoom(ChatRoomController *room)
{
    if (m_room.data() == room)
        return;
    // The room and its services are in place before the signal and start(), since both may lead to
    // code that uses them. A null room leaves the earlier services as they were.
    m_room = room;
    if (room)
        m_services = room->contentServices();
    emit roomChanged();
    if (m_complete)
        start();
}

void RoomContentItem::componentComplete()
{
    // setRoom() tests this flag, so a room assigned while QML is still creating the item does not
    // start a load before the other properties are set.
    m_complete = true;
    start();
}

// ---- Bot content -------------------------------------------------------------------------------

struct BotContentModel::Parsed
{
    BotContent content;
    QVariantList blocks;
};

void BotContentModel::classBegin()
{
    RoomContentItem::classBegin();
    // The badges' pictures come from our provider; the engine learns it with the first view.
    if (QQmlEngine *engine = qmlEngine(this)) {
        const QString name = QString::fromLatin1(ColorBadgeBuilder::kProvider);
        // The engine takes ownership of the provider, and the check keeps later views from
        // creating another.
        if (!engine->imageProvider(name))
            engine->addImageProvider(name, new BotBadgeImageProvider);
    }
}

void BotContentModel::setContent(const QString &content)
{
    // Without a parsed result even an equal value goes on to rebuild(), so an empty text equal to
    // the initial one still gets its first parse.
    if (m_content == content && m_parsed)
        return;
    m_content = content;
    rebuild();
}

void BotContentModel::setDark(bool dark)
{
    if (m_dark == dark && m_parsed)
        return;
    m_dark = dark;
    rebuild();
}

void BotContentModel::componentComplete()
{
    RoomContentItem::componentComplete();
    rebuild();
}

void BotContentModel::rebuild()
{
    // QML sets the text and the theme one after the other: parsed once, when both are in.
    if (!complete())
        return;
    // The bodies parsed lately, by theme and text: a scrolled chat makes and remakes the views
    // of the same replies, and a reply's body does not change. The cost is the text's length.
    static QCache<QString, std::shared_ptr<const Parsed>> cache(kParsedCacheChars);
    // The parser is given the theme, so one text has a separate result for each theme; the leading
    // character keeps the two apart.
    const QString key = (m_dark ? u'1' : u'0') + m_content;
    // The cache owns what object() returns and may drop it at a later insert. Copying the shared
    // pointer keeps this view's body alive regardless.
    if (const std::shared_ptr<const Parsed> *hit = cache.object(key)) {
        m_parsed = *hit;
        emit contentChanged();
        return;
    }
    auto parsed = std::make_shared<Parsed>();
    parsed->content = BotContentParser::parse(m_content, m_dark);
    for (const BotBlock &b : std::as_const(parsed->content.blocks)) {
        QVariantList rows;
        for (const QStringList &row : b.rows)
            rows << QVariant(row);
        // Indexed by the numeric value of the block's kind, so the names must stay in the order of
        // that enum, and a new kind needs a new name here.
        static const char *kinds[] = {"paragraph", "heading", "listItem", "code", "table", "rule"};
        parsed->blocks << QVariantMap{
            {QStringLiteral("kind"), QString::fromLatin1(kinds[int(b.kind)])},
            {QStringLiteral("level"), b.level},
            {QStringLiteral("depth"), b.depth},
            {QStringLiteral("quoteDepth"), b.quoteDepth},
            {QStringLiteral("marker"), b.marker},
            {QStringLiteral("task"), b.task},
            {QStringLiteral("html"), b.html},
            {QStringLiteral("rows"), rows},
        };
    }
    m_parsed = std::move(parsed);
    // The added 1 gives an empty text a cost as well. QCache deletes an object at once when its
    // cost is above the whole limit; the view still has its body then, through its own share in
    // m_parsed.
    cache.insert(key, new std::shared_ptr<const Parsed>(m_parsed), 1 + m_content.size());
    emit contentChanged();
}

QVariantList BotContentModel::blocks() const
{
    return m_parsed ? m_parsed->blocks : QVariantList();
}
QStringList BotContentModel::actions() const
{
    return m_parsed ? m_parsed->content.actions : QStringList();
}
QStringList BotContentModel::recordings() const
{
    return m_parsed ? m_parsed->content.recordings : QStringList();
}
bool BotContentModel::hasBody() const
{
    return m_parsed && !m_parsed->content.body.isEmpty();
}

bool BotContentModel::tapAction(const QString &label)
{
    const Clock &clock = m_services.clock ? *m_services.clock : Clock::instance();
    // The callback is tested first, so the guard is not asked about a tap that could not be sent.
    // False tells the caller that nothing was sent.
    if (!m_services.send || !BotActionGuard::tryAccept(clock))
        return false;
    SendMessage message;
    message.conversationId = m_services.conversationId;
    message.content = label;
    message.topicId = m_services.topicId;
    m_services.send(std::move(message));
    return true;
}

void BotContentModel::openLink(const QString &href)
{
    // The body's links carry "link:" and an index instead of the address: "link:2" means the third
    // entry of links. Other text, a bad number or an index out of range opens nothing.
    if (!m_parsed || !href.startsWith(u"link:"))
        return;
    bool ok = false;
    const int n = href.mid(5).toInt(&ok);
    if (!ok || n < 0 || n >= m_parsed->content.links.size())
        return;
    const QString &target = m_parsed->content.links[n];
    // A link whose text names another address than its own asks first, naming the real host.
    const QString shown = m_parsed->content.linkTexts.value(n);
    if (const std::optional<QUrl> url = botLinkTarget(target))
        LinkGate::instance().open(target, *url, shown);
}

// ---- Link preview ------------------------------------------------------------------------------

void LinkPreviewController::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
    if (complete())
        start();
}

void LinkPreviewController::start()
{
    // Each start takes a new number, so an older load finds it changed after its wait and leaves
    // the view alone. It rises for an empty address too, or a load still running could fill the
    // cleared view.
    const quint64 generation = ++m_generation;
    if (m_url.isEmpty()) {
        m_preview.reset();
        m_loading = false;
        emit changed();
        return;
    }
    runDetached(load(m_url, generation), QStringLiteral("[LinkPreview] load"));
}

QCoro::Task<> LinkPreviewController::load(QString url, quint64 generation)
{
    // A cached answer is applied before any wait, so the preview appears without passing through
    // the loading state.
    if (const auto cached = LinkPreviewCache::instance().find(url)) {
        m_preview = *cached;
        m_loading = false;
        emit changed();
        co_return;
    }
    // Nothing can be asked without the callback; setRoom() calls start() again when a room brings
    // it.
    if (!m_services.linkPreview)
        co_return;
    m_loading = true;
    m_preview.reset();
    emit changed();
    QPointer<LinkPreviewController> self(this);
    std::optional<Json> answer;
    try {
        QCoro::Task<std::optional<Json>> request = m_services.linkPreview(url);
        answer = co_await std::move(request);
    } catch (...) {
        // A failure is treated as "no preview" and stored as such, so the address is not asked
        // again while its entry stays in the cache.
        answer.reset();
    }
    // Stored before the checks below, so an answer that comes too late for this view still serves
    // the next one.
    LinkPreviewCache::instance().store(url, answer);
    if (!self || self->m_generation != generation)
        co_return;
    self->m_preview = std::move(answer);
    self->m_loading = false;
    emit self->changed();
}

QString LinkPreviewController::text(const char *key) const
{
    return m_preview ? stringAt(*m_preview, key).value_or(QString()) : QString();
}

QUrl LinkPreviewController::imageUrl() const
{
    return bubble::messageMediaUrl(text("imageUrl"));
}

void LinkPreviewController::open()
{
    // Opens the address from the message, not one taken from the preview's answer.
    if (const std::optional<QUrl> url = botLinkTarget(m_url))
        LinkGate::instance().open(m_url, *url);
}

// ---- Poll --------------------------------------------------------------------------------------

namespace {
// A poll carried in a message's text: a question and up to ten options fit in far less.
constexpr qsizetype kMaxPollText = 16 * 1024;
} // namespace

namespace {

// Polls already answered, by message id: a row made again (scrolled back, the chat opened
// again) shows its poll at once, at its height, instead of a placeholder that then grows.
QCache<QString, Json> &answeredPolls()
{
    // Each poll is inserted with the default cost of 1, so the limit is 500 polls.
    static QCache<QString, Json> polls(500);
    return polls;
}

} // namespace

void PollController::setMessageId(const QString &id)
{
    if (m_messageId == id)
        return;
    // A reused row takes another message: its own poll, not the last one's.
    m_messageId = id;
    // start() returns early while this is set, so it must be cleared before the call below or the
    // new message's poll would not load.
    m_started = false;
    m_poll.reset();
    m_loading = true;
    emit messageIdChanged();
    emit changed();
    if (complete())
        start();
}

void PollController::start()
{
    // Loaded once per message, when the view has both its message and its room.
    if (m_started || m_messageId.isEmpty() || !m_services.get)
        return;
    // Set before the load begins, so a room change during the request does not send a second one.
    m_started = true;
    // The poll is copied, because the cache may later drop its own.
    if (const Json *known = answeredPolls().object(m_messageId)) {
        m_poll = *known;
        m_loading = false;
        emit changed();
        return;
    }
    runDetached(load(m_messageId), QStringLiteral("[Poll] load"));
}

QCoro::Task<> PollController::load(QString messageId)
{
    QPointer<PollController> self(this);
    std::optional<Json> poll;
    // An id that cannot be one path segment is not put into a request. The poll then stays empty,
    // and the message's own text is tried below.
    if (isSafePathSegment(messageId)) {
        try {
            const QString path = QStringLiteral("/messenger/messages/") + pathSegment(messageId) +
                                 QStringLiteral("/poll");
            QCoro::Task<Json> request = m_services.get(path);
            Json answer = co_await std::move(request);
            if (answer.is_object())
                poll = std::move(answer);
        } catch (...) {
            poll.reset();
        }
    }
    if (poll)
        answeredPolls().insert(messageId, new Json(*poll));
    // Gone, or given another message meanwhile.
    if (!self || self->m_messageId != messageId)
        co_return;
    // The poll taken from the text is not cached, so a row made again asks the service anew and
    // can get the poll with its current votes.
    if (!poll)
        poll = self->pollInMessage();
    self->m_poll = std::move(poll);
    self->m_loading = false;
    emit self->changed();
}

// The poll the message itself carries after "[POLL]", when the service cannot answer it (a
// poll just made, or one the service has lost): shown with the votes it carries, if any.
std::optional<Json> PollController::pollInMessage() const
{
    if (!m_services.messageContent)
        return std::nullopt;
    const std::optional<QString> content = m_services.messageContent(m_messageId);
    static const QString marker = QStringLiteral("[POLL]");
    // The length is checked before parsing, so an oversized text costs no parse. The limit is
    // 16384 UTF-16 units, marker included.
    if (!content || !content->startsWith(marker) || content->size() > kMaxPollText)
        return std::nullopt;
    std::optional<Json> poll = parseBoundedJson(content->mid(marker.size()).toUtf8(), 8);
    if (!poll || !poll->is_object() || !stringAt(*poll, "question"))
        return std::nullopt;
    // A question without at least one option is no poll, so the view gets nothing instead of a
    // card that cannot be voted on.
    const auto options = poll->find("options");
    if (options == poll->end() || !options->is_array() || options->empty())
        return std::nullopt;
    return poll;
}

void PollController::vote(const QString &optionId)
{
    // The option's id becomes part of the request path, so one that cannot be a single segment is
    // dropped without a request.
    if (!isSafePathSegment(optionId) || !m_services.post)
        return;
    runDetached(sendVote(optionId), QStringLiteral("[Poll] vote"));
}

QCoro::Task<> PollController::sendVote(QString optionId)
{
    QPointer<PollController> self(this);
    // Taken before the wait, because the row may show another message by the time the answer
    // comes. The answer belongs to the message that was voted on.
    const QString messageId = m_messageId;
    try {
        const QString path =
            QStringLiteral("/messenger/polls/") + pathSegment(optionId) + QStringLiteral("/vote");
        const Json body = Json::object();
        QCoro::Task<Json> request = m_services.post(path, body);
        Json answer = co_await std::move(request);
        // The answer replaces the whole poll, so one that is not an object is ignored and the
        // earlier votes stay on show.
        if (!answer.is_object())
            co_return;
        // Cached even when the view is gone or reused, so the voted message shows the new votes
        // when its row is made again.
        answeredPolls().insert(messageId, new Json(answer));
        if (!self || self->m_messageId != messageId)
            co_return;
        self->m_poll = std::move(answer);
        emit self->changed();
    } catch (...) {
        // The poll stays as it was.
    }
}

QList<Json> PollController::optionList() const
{
    QList<Json> out;
    if (!m_poll)
        return out;
    const auto it = m_poll->find("options");
    if (it == m_poll->end() || !it->is_array())
        return out;
    for (const Json &o : *it) {
        // An option without a text id is left out: it could not be voted for, and options() reads
        // the id without a further check.
        if (stringAt(o, "id"))
            out << o;
    }
    return out;
}

namespace {
QList<Json> votesOf(const Json &option)
{
    QList<Json> out;
    const auto it = option.find("votes");
    if (it != option.end() && it->is_array())
        for (const Json &v : *it)
            out << v;
    return out;
}
} // namespace

QString PollController::question() const
{
    return m_poll ? stringAt(*m_poll, "question").value_or(QString()) : QString();
}

bool PollController::isMultiple() const
{
    if (!m_poll)
        return false;
    const auto it = m_poll->find("isMultiple");
    // Only a JSON true counts; a number or a text such as "true" reads as false.
    return it != m_poll->end() && it->is_boolean() && it->get<bool>();
}

int PollController::totalVotes() const
{
    int total = 0;
    // Counts votes, not people: someone listed under two options of a multiple-choice poll counts
    // twice.
    for (const Json &o : optionList())
        total += int(votesOf(o).size());
    return total;
}

QVariantList PollController::options() const
{
    const int total = totalVotes();
    const std::optional<QString> me =
        m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    QVariantList out;
    for (const Json &o : optionList()) {
        const QList<Json> votes = votesOf(o);
        bool mine = false;
        // The id is tested first because two empty optionals compare as equal: before the user's
        // id is known, a vote without a userId would otherwise count as the user's own.
        for (const Json &v : votes)
            mine = mine || (me && stringAt(v, "userId") == me);
        // The share is a fraction of all votes: 3 and 1 votes give 0.75 and 0.25. With no votes it
        // is 0, which avoids a division by zero.
        out << QVariantMap{
            {QStringLiteral("id"), *stringAt(o, "id")},
            {QStringLiteral("text"), stringAt(o, "text").value_or(QString())},
            {QStringLiteral("count"), int(votes.size())},
            {QStringLiteral("share"), total >= 1 ? double(votes.size()) / total : 0.0},
            {QStringLiteral("votedByMe"), mine},
        };
    }
    return out;
}

// ---- Voice transcript --------------------------------------------------------------------------

void VoiceTranscriptController::setMessageId(const QString &id)
{
    if (m_messageId == id)
        return;
    m_messageId = id;
    m_transcript.reset();
    m_error.reset();
    // A reused row shows another message: the request still running is not this one's.
    m_busy = false;
    emit changed();
}

void VoiceTranscriptController::setMetadataTranscript(const QVariant &value)
{
    if (m_metadata == value)
        return;
    m_metadata = value;
    emit changed();
}

std::optional<QString> VoiceTranscriptController::transcript() const
{
    // A text from the metadata wins over one fetched by run(). Even an empty text counts as a
    // transcript here; a value of another type means there is none.
    if (m_metadata.typeId() == QMetaType::QString)
        return m_metadata.toString();
    return m_transcript;
}

int VoiceTranscriptController::state() const
{
    // A finished transcript comes before the busy state. A blank one gives Empty, not Offer, so
    // the user is not invited to ask again for a message without words.
    if (const std::optional<QString> t = transcript())
        return t->trimmed().isEmpty() ? Empty : Transcript;
    return m_busy ? Busy : Offer;
}

QString VoiceTranscriptController::text() const
{
    const AppLocalizations &texts = Localization::instance().current();
    switch (state()) {
    case Busy:
        return texts.chatTranscribing();
    case Transcript:
        return *transcript();
    case Empty:
        return texts.chatTranscribeEmpty();
    default:
        // After a failure the state is Offer again, with the error in place of the usual label, so
        // the next run() is a retry.
        return m_error ? *m_error : texts.chatTranscribeVoice();
    }
}

void VoiceTranscriptController::run()
{
    // One request at a time, and none once a transcript is there. A failure sets neither, so it
    // does not block another try.
    if (m_busy || transcript() || !isSafePathSegment(m_messageId) || !m_services.transcribe)
        return;
    m_busy = true;
    m_error.reset();
    emit changed();
    runDetached(request(m_messageId), QStringLiteral("[Transcript] run"));
}

QCoro::Task<> VoiceTranscriptController::request(QString messageId)
{
    QPointer<VoiceTranscriptController> self(this);
    std::optional<QString> answer;
    // The failure is only noted here, because members may be touched only after the check that the
    // controller still exists.
    bool failed = false;
    try {
        QCoro::Task<QString> call = m_services.transcribe(messageId);
        answer = co_await std::move(call);
    } catch (...) {
        failed = true;
    }
    // An answer for a message the row no longer shows is dropped; setMessageId() has already
    // cleared the busy state for the new one.
    if (!self || self->m_messageId != messageId)
        co_return;
    if (failed)
        self->m_error = Localization::instance().current().chatTranscribeFailed();
    else
        self->m_transcript = answer;
    self->m_busy = false;
    emit self->changed();
}

// ---- Rules for QML and the badge pictures ------------------------------------------------------

QColor RoomContentRules::actionColor(const QString &label) const
{
    return pickStyle(label).color;
}

QString RoomContentRules::actionIcon(const QString &label) const
{
    return pickStyle(label).icon;
}

QString RoomContentRules::firstUrlIn(const QString &text) const
{
    // The qualified name picks the free function; unqualified, it would find this method instead.
    return orvel::firstUrlIn(text).value_or(QString());
}

QImage BotBadgeImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    // "<color>/<0|1>/<base64url text>"
    const QStringList parts = id.split(u'/');
    // value() gives an empty text for a part that is absent, so a short id is not read past its
    // end.
    const QString color = parts.value(0);
    const bool dark = parts.value(1) == u"1";
    // The base64url alphabet has no slash, so a label containing one cannot upset the split above.
    const QString text = QString::fromUtf8(QByteArray::fromBase64(
        parts.value(2).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const auto fg = MarkdownColorPalette::textColor(color, dark);
    const auto bg = MarkdownColorPalette::badgeBackground(color, dark);
    const auto border = MarkdownColorPalette::badgeBorder(color, dark);
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    // Rounded up so the text is not clipped, plus about 7 on each side. A text 30.2 wide gives 31
    // + 14 = 45, and so an image of 90 by 36 pixels at the double scale.
    const qreal width = std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 14;
    constexpr qreal kHeight = 18;
    constexpr qreal kScale = 2;
    QImage image(QSize(int(width * kScale), int(kHeight * kScale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A colour the palette does not know leaves the image transparent, but still at the text's
    // size.
    if (fg && bg && border) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // With the painter scaled as well, the box, corners and font below stay in unscaled units
        // while the picture gets twice the pixels.
        p.scale(kScale, kScale);
        const QRectF box(0.5, 0.5, width - 1, kHeight - 1);
        p.setPen(QPen(*border, 1));
        p.setBrush(*bg);
        p.drawRoundedRect(box, 6, 6);
        p.setPen(*fg);
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter, text);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace orvel
