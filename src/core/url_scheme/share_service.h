#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace orvel {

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
QCoro::Task<> shareFiles(const QQuickItem *context, QList<ShareFile> files,
                         std::optional<QString> text = std::nullopt);

// What other applications share into the client. Nothing does on this platform: the list
// stays empty and only clearing is used.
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

    static ShareIntentService &instance();

    QList<SharedMediaFile> files() const { return m_files; }
    // Forgets the held files; there is no incoming-share source to reset here.
    void clearFiles();

signals:
    void filesChanged();

private:
    using QObject::QObject;
    QList<SharedMediaFile> m_files;
};

} // namespace orvel
