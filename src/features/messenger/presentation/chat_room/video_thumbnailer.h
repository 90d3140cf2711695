#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

struct ChatMediaEnv;

// A still of a video's first frame for its tile in the list, taken by QtMultimedia.
class VideoThumbnailer
{
public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kQuality = 75;

    // A JPEG of the first frame, at most `maxWidth` wide with the height in proportion; empty
    // when the video gave no picture within `timeout` or could not be read.
    static QCoro::Task<QByteArray> firstFrameJpeg(QUrl source, int maxWidth = kMaxWidth,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

// The picture of a video message sent without a thumbnail: the clip is fetched into the cache
// and its first frame kept as a JPEG in the private folder. Without a picture it is done all
// the same (the view shows its camera icon).
class VideoThumbnailLoader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the room's media")
    Q_PROPERTY(QUrl source READ source NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
public:
    // `fileSize`: the message's size of the video, when it gives one.
    VideoThumbnailLoader(std::shared_ptr<ChatMediaEnv> env, QString url,
                         std::optional<qint64> fileSize = std::nullopt, QObject *parent = nullptr);

    QUrl source() const { return m_source; }
    bool done() const { return m_done; }
    // Starts once.
    Q_INVOKABLE void load();

signals:
    void changed();

private:
    QCoro::Task<> run();

    std::shared_ptr<ChatMediaEnv> m_env;
    QString m_url;
    std::optional<qint64> m_fileSize;
    QUrl m_source;
    bool m_started = false;
    bool m_done = false;
};

} // namespace orvel
