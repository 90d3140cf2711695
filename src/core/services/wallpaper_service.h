#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class SecureStorageService;

// The chat wallpaper chosen for the whole process: none, a picture ("bg_1" … "bg_6") or a
// generated pattern ("pat_…"). Changes reach every open chat at once; the choice is stored
// under "app_wallpaper".
class WallpaperService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString current READ currentText NOTIFY currentChanged)
public:
    // Checks that a picture can be read; true when it can.
    using Preloader = std::function<bool(const QString &resourcePath)>;

    explicit WallpaperService(QObject *parent = nullptr);

    // The process-wide instance, made on first use.
    static WallpaperService &instance();

    // Reads the stored id (a failed read leaves none) and checks that a picture id's asset can
    // be read; a missing asset is ignored (the chat falls back to the plain background).
    QCoro::Task<> loadFromStorage(SecureStorageService &storage);

    std::optional<QString> current() const { return m_current; }
    QString currentText() const { return m_current.value_or(QString()); }
    // Sets the choice at once, then stores it (none or empty removes the key). A failing
    // store is ignored: the choice holds for this run.
    void set(const std::optional<QString> &id, SecureStorageService *storage);

    // Where the picture and its thumbnail are packaged.
    static QString assetFor(const QString &id);
    static QString thumbFor(const QString &id);
    static bool isPatternId(const QString &id);
    // The image address of a picture id for views; empty for ids that cannot name one of our
    // assets (anything outside [a-z0-9_]), so a stored value never walks the resource tree.
    static QUrl assetUrl(const QString &id);
    static QUrl thumbUrl(const QString &id);

    void setPreloader(Preloader preloader) { m_preload = std::move(preloader); }

signals:
    void currentChanged();

private:
    void setCurrent(const std::optional<QString> &id);

    std::optional<QString> m_current;
    Preloader m_preload;
};

} // namespace orvel
