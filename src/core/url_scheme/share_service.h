#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace orvel {

class AppLinksSource;

// Where the share facility anchors itself: a rectangle in global screen coordinates.
struct ShareOrigin
{
    qreal left = 0;
    qreal top = 0;
    qreal width = 1;
    qreal height = 1;
    bool operator==(const ShareOrigin &) const = default;
};

// A file to share, with its media type when the caller knows it ("audio/mpeg").
struct ShareFile
{
    QString path;
    std::optional<QString> mimeType;
    bool operator==(const ShareFile &) const = default;
};

// The system's share facility. Each operation completes when the facility has answered and
// throws when it failed.
class ShareFacility
{
public:
    virtual ~ShareFacility() = default;
    virtual QCoro::Task<> shareText(QString text, std::optional<QString> subject,
                                    ShareOrigin origin) = 0;
    virtual QCoro::Task<> shareFiles(QList<ShareFile> files, std::optional<QString> text,
                                     ShareOrigin origin) = 0;

    // The facility in use; the desktop one unless a test set another.
    static ShareFacility &instance();
    // nullptr restores the desktop facility.
    static void setInstance(ShareFacility *facility);
};

// Linux has no share sheet: text goes to a new mail message ("mailto:" with the subject and
// the text as body, through UrlOpener); one file goes to the save dialog (FileDialogs) and is
// copied where the user chose.
class DesktopShareFacility final : public ShareFacility
{
public:
    QCoro::Task<> shareText(QString text, std::optional<QString> subject,
                            ShareOrigin origin) override;
    QCoro::Task<> shareFiles(QList<ShareFile> files, std::optional<QString> text,
                             ShareOrigin origin) override;
};

// The rectangle of `context` on the screen; (0, 0, 1, 1) when it is null or not in a window.
ShareOrigin shareOriginFromContext(const QQuickItem *context);

// Share from the element `context`; a failure is logged ("[shareText] error=...",
// "[shareFiles] error=...") and never reaches the caller.
QCoro::Task<> shareText(const QQuickItem *context, QString text,
                        std::optional<QString> subject = std::nullopt);
// The same, answering false after a logged failure, for callers that tell the user.
QCoro::Task<bool> sharedText(const QQuickItem *context, QString text,
                             std::optional<QString> subject = std::nullopt);
QCoro::Task<> shareFiles(const QQuickItem *context, QList<ShareFile> files,
                         std::optional<QString> text = std::nullopt);

// What other applications share into the client: files handed to it on the command line
// (the desktop entry's "send" action), or by a second copy started that way.
class ShareIntentService : public QObject
{
    Q_OBJECT
public:
    struct SharedMediaFile
    {
        enum class Kind { Image, Video, Text, File, Link };
        QString path;
        Kind kind = Kind::File;
    };
    // At most this many files are taken from one share.
    static constexpr qsizetype kMaxFiles = 100;

    static ShareIntentService &instance();

    QList<SharedMediaFile> files() const { return m_files; }
    // Takes the readable regular files among `paths` (local paths or "file:" addresses, made
    // absolute), each with its kind by content type, in place of what was held; nothing
    // changes when none is left.
    void receive(const QStringList &paths);
    // The held files as the share target's route value: maps of "path" and "kind".
    QVariantList routeValue() const;
    // Forgets the held files; there is no incoming-share source to reset here.
    void clearFiles();

    // The line a second copy hands over for `paths` (absolute), and back; another line (a
    // link) reads as nullopt.
    static QString handOverLine(const QStringList &paths);
    static std::optional<QStringList> pathsOfHandOverLine(const QString &line);

signals:
    void filesChanged();

private:
    using QObject::QObject;
    QList<SharedMediaFile> m_files;
};

// A line a second copy handed over: files to send go to the share intents, anything else to
// the links (which check it is one).
void deliverHandedOverLine(const QString &line, AppLinksSource &links);

} // namespace orvel
