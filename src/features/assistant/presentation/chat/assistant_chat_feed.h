#pragma once

#include "core/models/keyed_list_model.h"
#include "features/assistant/domain/assistant_action.h"
#include "features/assistant/presentation/chat/assistant_chat_bloc.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace orvel {

class UrlOpener;

// One voice line not yet stored as a message.
struct PendingReplica
{
    QString role; // "user" or "assistant"
    QString text;
    bool operator==(const PendingReplica &) const = default;
};

// A run of a reply's text: plain, or a web address made tappable.
struct ReplySpan
{
    QString text;
    bool link = false;
    bool operator==(const ReplySpan &) const = default;
};

// The text split at every "http://" or "https://" address (case-sensitive), each address
// running to the first white space, "<", ">", "(", ")", "[" or "]".
QList<ReplySpan> linkifiedSpans(const QString &text);
// The spans as rich text the way the shared LinkifiedText draws its own: every piece escaped,
// a link's href the index of its span among the links, never the address.
QString linkifiedHtml(const QList<ReplySpan> &spans, const QColor &linkColor);
// The address of the `index`-th link of `text`, when it parses as a web address.
std::optional<QUrl> linkAt(const QString &text, int index);

// A place to cut `text` at or before `at` (never inside a character) that cuts no address in
// two: the start of the address that runs across `at`, when one does and starts after 0.
qsizetype linkSafeCut(const QString &text, qsizetype at);
// Where each piece of at most about `units` begins when the text is read in pieces, each cut
// by linkSafeCut: every link stays whole inside one piece (unless it is longer than a piece).
QList<qsizetype> textPieceStarts(const QString &text, qsizetype units);

// A piece of a message as the feed lays it out: its plain text and, for the assistant's text
// with links, the rich text with them.
struct ShownPiece
{
    QString text;
    QString html;
    bool operator==(const ShownPiece &) const = default;
};

// The action a message reports, for its bubble; none when a field has another type.
std::optional<AssistantAction> feedAction(const Json &metadata);

// "" without a size, else KB below 1 MiB (no decimals) or MB with one decimal.
QString fileSizeLabel(std::optional<qint64> size);
// The assistant's: metadata "assistantRole" "assistant", or else a system message.
bool isAssistantMessage(const MessageEntity &message);

// Opens an action's target: pushes its page, or hands an http(s) link to `openWeb` (the
// link check every shown link passes, which asks before a link that is not what it shows).
// False when it cannot be opened. Ids go into the location as one encoded path segment.
using PushLocation = std::function<void(const QString &location, const QVariant &extra)>;
using OpenWebLink = std::function<void(const QString &linkText, const QUrl &url)>;
bool navigateToAssistantAction(const AssistantAction &action, const PushLocation &push,
                               const OpenWebLink &openWeb);

// What the feed draws from the bottom up.
struct AssistantFeedRow
{
    enum Kind { Message, Pending, Typing };
    Kind kind = Message;
    QString key;
    bool assistant = false;
    QString text; // what the bubble lays out: the start of a long text
    QString html; // the assistant's text with its links; empty for plain rows
    bool cut = false; // the text goes on: the whole opens in pieces
    QString time;
    QString fileUrl;
    QString fileName;
    QString fileSize;
    bool downloading = false;
    int downloadPercent = -1; // -1 while the size is unknown
    bool downloadFailed = false;
    std::optional<AssistantAction> action;
    bool operator==(const AssistantFeedRow &) const = default;
};

// The chat feed: newest at row 0 (the lowest), the typing row below everything while a turn
// runs, the pending voice lines above it, then the stored messages.
class AssistantChatFeedModel : public KeyedListModel<AssistantFeedRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the assistant screen")
    Q_PROPERTY(bool loading READ loading NOTIFY overlayChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY overlayChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY overlayChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // Message, Pending or Typing
        KeyRole,                     // message id, "pending:<n>" or "typing"
        AssistantRole,               // drawn on the assistant's side
        TextRole,                    // the plain text
        HtmlRole,                    // the assistant's linkified text, or ""
        TimeRole,                    // "HH:mm" of the send time
        FileUrlRole,                 // "" without a file
        FileNameRole,
        FileSizeRole,                // the size label
        DownloadingRole,             // the file card shows progress
        HasActionRole,
        ActionTitleRole,
        ActionIconRole,              // the icon name of the action's type
        DownloadPercentRole,         // 0-100 while downloading, -1 when unknown
        DownloadFailedRole,          // the last download failed: the card offers a retry
        CutRole,                     // the bubble shows the start of a longer text
    };
    Q_ENUM(Role)
    enum Kind { Message = AssistantFeedRow::Message, Pending, Typing };
    Q_ENUM(Kind)

    explicit AssistantChatFeedModel(QObject *parent = nullptr);

    void setLinkColor(const QColor &color);
    void update(const AssistantChatState &state, const QList<PendingReplica> &pending);
    void setDownloading(const QString &url, bool downloading);
    void setDownloadProgress(const QString &url, qint64 received, qint64 total);
    void setDownloadFailed(const QString &url, bool failed);

    bool loading() const { return m_loading; }
    bool showError() const { return m_showError; }
    bool showEmpty() const { return m_showEmpty; }

    QHash<int, QByteArray> roleNames() const override;
    // The action of a row, for its bubble's tap.
    std::optional<AssistantAction> actionAt(int row) const;
    // The address of a tapped link in a row's text.
    std::optional<QUrl> linkOf(int row, const QString &href) const;
    // The size a message with this file gives for it (>0), for fetching it.
    std::optional<qint64> fileSizeOf(const QString &fileUrl) const;

    // A message's whole text, read in pieces as the chat room reads a long one; out of range
    // or unknown: 0 pieces and an empty piece. Links belong to their piece.
    Q_INVOKABLE int textPieceCount(const QString &messageId) const;
    ShownPiece textPiece(const QString &messageId, int index) const;
    // The rich text of a piece when it has links, else its plain text; and which it is.
    Q_INVOKABLE QString textPieceShown(const QString &messageId, int index) const;
    Q_INVOKABLE bool textPieceRich(const QString &messageId, int index) const;
    // The address of a tapped link of a piece.
    std::optional<QUrl> pieceLinkOf(const QString &messageId, int index, const QString &href) const;

signals:
    void overlayChanged();

protected:
    QString recordId(const AssistantFeedRow &r) const override { return r.key; }
    QVariant roleData(const AssistantFeedRow &r, int role) const override;

private:
    void rebuild();
    const MessageEntity *messageById(const QString &id) const;
    // Piece `index` of the message read from `starts`.
    ShownPiece piece(const MessageEntity &m, bool assistant, int index,
                     const QList<qsizetype> &starts) const;

    AssistantChatState m_state;
    QList<PendingReplica> m_pending;
    QHash<QString, int> m_downloading; // url -> percent, -1 unknown
    QSet<QString> m_failed;
    QColor m_linkColor = QColor(0xFF2196F3);
    bool m_loading = true;
    bool m_showError = false;
    bool m_showEmpty = false;
};

QString assistantActionIcon(AssistantActionType type);

} // namespace orvel
