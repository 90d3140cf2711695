#pragma once

#include "core/utils/json.h"
#include "core/utils/shown_text.h"
#include "features/messenger/domain/sync_records.h"
#include "features/messenger/presentation/bloc/messenger_event.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <list>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppLocalizations;
class ChatRoomController;
class Clock;

// What the views inside a bubble talk to: the service (previews, polls, transcripts) and the
// messenger (action buttons). The room gives them out; tests give fakes.
struct RoomContentServices
{
    // The preview of an address; none when the answer has no "url". May throw.
    std::function<QCoro::Task<std::optional<Json>>(QString url)> linkPreview{};
    // JSON requests relative to the API base. May throw.
    std::function<QCoro::Task<Json>(QString path)> get{};
    std::function<QCoro::Task<Json>(QString path, Json body)> post{};
    // The transcript of a voice message (empty when nothing was heard). May throw.
    std::function<QCoro::Task<QString>(QString messageId)> transcribe{};
    std::function<void(MessengerEvent)> send{};
    std::function<std::optional<QString>()> currentUserId{};
    // The text of a loaded message of the room, none when it is not loaded.
    std::function<std::optional<QString>(const QString &messageId)> messageContent{};
    QString conversationId{};
    std::optional<QString> topicId{};
    Clock *clock = nullptr;
};

// The first web address in a text: "http" or "https" (any case), "://", then everything up to
// white space, "<", ">", a double quote or ")". Trailing punctuation stays part of it.
std::optional<QString> firstUrlIn(const QString &text);

// The analyst's one-line report: one part per step, then the time, joined with " · ".
QString seamText(const AnalystSeam &seam, const AppLocalizations &texts);

// One of the three typing dots at the animation value v (0 to 1).
struct TypingDot
{
    double opacity = 0;
    double scale = 0;
};
TypingDot typingDot(double v, int index);

// Link previews of the whole run, the 1,000 addresses used last; an entry may be "no preview".
class LinkPreviewCache
{
public:
    static constexpr int kCapacity = 1000;
    static LinkPreviewCache &instance();

    // None: not known. An entry holding none: the address has no preview.
    std::optional<std::optional<Json>> find(const QString &url);
    void store(const QString &url, std::optional<Json> preview);
    int size() const { return int(m_entries.size()); }
    // Tests only.
    void clear();

private:
    struct Entry
    {
        std::optional<Json> preview;
        std::list<QString>::iterator use;
    };
    std::list<QString> m_uses; // most recent first
    QHash<QString, Entry> m_entries;
};

// Base of the views' logic objects: services from the room (or given by a test) and whether
// the view is complete. Made from C++ it counts as complete at once.
class RoomContentItem : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(orvel::ChatRoomController *room READ room WRITE setRoom NOTIFY roomChanged)
    Q_MOC_INCLUDE("features/messenger/presentation/chat_room/chat_room_controller.h")
public:
    using QObject::QObject;
    ChatRoomController *room() const;
    void setRoom(ChatRoomController *room);
    void setServices(RoomContentServices services) { m_services = std::move(services); }
    const RoomContentServices &services() const { return m_services; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

signals:
    void roomChanged();

protected:
    bool complete() const { return m_complete; }
    virtual void start() {}

    RoomContentServices m_services;

private:
    QPointer<QObject> m_room;
    bool m_complete = true;
};

// The body of a bot message: blocks, recording slots and action buttons.
class BotContentModel : public orvel::RoomContentItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY contentChanged)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY contentChanged)
    Q_PROPERTY(QStringList actions READ actions NOTIFY contentChanged)
    Q_PROPERTY(QStringList recordings READ recordings NOTIFY contentChanged)
    Q_PROPERTY(bool hasBody READ hasBody NOTIFY contentChanged)
public:
    using RoomContentItem::RoomContentItem;
    void classBegin() override;
    void componentComplete() override;

    // Characters of bot replies whose parsed bodies are kept for views made again (their
    // blocks take a few times the text's memory): a long bot chat's worth.
    static constexpr qsizetype kParsedCacheChars = 512 * 1024;

    QString content() const { return m_content; }
    void setContent(const QString &content);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QVariantList blocks() const;
    QStringList actions() const;
    QStringList recordings() const;
    bool hasBody() const;

    // Sends the label as the user's message unless any action was taken in the last 1500 ms.
    Q_INVOKABLE bool tapAction(const QString &label);
    // A tapped "link:<n>": opened in the browser when it is a web address.
    Q_INVOKABLE void openLink(const QString &href);

signals:
    void contentChanged();

private:
    void rebuild();

    QString m_content;
    bool m_dark = false;
    struct Parsed;
    std::shared_ptr<const Parsed> m_parsed;
};

// A link preview card's logic: the cached or requested preview of one address.
class LinkPreviewController : public orvel::RoomContentItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString siteName READ siteName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
public:
    using RoomContentItem::RoomContentItem;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool loading() const { return m_loading; }
    bool hasPreview() const { return m_preview.has_value(); }
    // The service's texts, without order controls (a title must not read backwards).
    QString siteName() const { return shownLine(text("siteName")); }
    QString title() const { return shownLine(text("title")); }
    QString description() const { return shownBlock(text("description")); }
    QUrl imageUrl() const;
    Q_INVOKABLE void open();

signals:
    void urlChanged();
    void changed();

protected:
    void start() override;

private:
    QString text(const char *key) const;
    QCoro::Task<> load(QString url, quint64 generation);

    QString m_url;
    bool m_loading = false;
    std::optional<Json> m_preview;
    quint64 m_generation = 0;
};

// A poll's logic: loaded once, replaced by each vote's answer.
class PollController : public orvel::RoomContentItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(bool isMultiple READ isMultiple NOTIFY changed)
    // {id, text, count, share (0 to 1), votedByMe}
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(int totalVotes READ totalVotes NOTIFY changed)
public:
    using RoomContentItem::RoomContentItem;

    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);
    bool loading() const { return m_loading; }
    bool available() const { return m_poll.has_value(); }
    QString question() const;
    bool isMultiple() const;
    QVariantList options() const;
    int totalVotes() const;

    // One request per tap; the answer replaces the poll, a failure changes nothing.
    Q_INVOKABLE void vote(const QString &optionId);

signals:
    void messageIdChanged();
    void changed();

protected:
    void start() override;

private:
    QList<Json> optionList() const;
    std::optional<Json> pollInMessage() const;
    QCoro::Task<> load(QString messageId);
    QCoro::Task<> sendVote(QString optionId);

    QString m_messageId;
    bool m_loading = true;
    bool m_started = false;
    std::optional<Json> m_poll;
};

// The transcript line under a voice message.
class VoiceTranscriptController : public orvel::RoomContentItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // The transcript in the message's metadata: a text, or anything else for none.
    Q_PROPERTY(QVariant metadataTranscript READ metadataTranscript WRITE setMetadataTranscript NOTIFY changed)
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
public:
    enum State { Offer, Busy, Transcript, Empty };
    Q_ENUM(State)
    using RoomContentItem::RoomContentItem;

    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);
    QVariant metadataTranscript() const { return m_metadata; }
    void setMetadataTranscript(const QVariant &value);
    int state() const;
    // The label or the transcript, as shown.
    QString text() const;
    bool failed() const { return m_error.has_value(); }

    Q_INVOKABLE void run();

signals:
    void changed();

private:
    std::optional<QString> transcript() const;
    QCoro::Task<> request(QString messageId);

    QString m_messageId;
    QVariant m_metadata;
    std::optional<QString> m_transcript;
    std::optional<QString> m_error;
    bool m_busy = false;
};

// Small rules the room's QML reads: typing dots and action button styles.
class RoomContentRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE double typingDotOpacity(double v, int index) const { return typingDot(v, index).opacity; }
    Q_INVOKABLE double typingDotScale(double v, int index) const { return typingDot(v, index).scale; }
    Q_INVOKABLE QColor actionColor(const QString &label) const;
    Q_INVOKABLE QString actionIcon(const QString &label) const;
    Q_INVOKABLE QString firstUrlIn(const QString &text) const;
};

// Draws the rounded, outlined, tinted badge of a "color_badge" element.
class BotBadgeImageProvider final : public QQuickImageProvider
{
public:
    BotBadgeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace orvel
