/*
 * Shrinks a picture and writes it as JPEG on a worker thread, while the awaiting coroutine stays
 * suspended. Both entry points end in encode(), which turns a null picture into nullopt.
 */
#include "picture_jpeg.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvel {

namespace {

std::optional<QByteArray> encode(QImage image, int maxSide)
{
    if (image.isNull())
        return std::nullopt;
    // Only shrinks: with maxSide 512, 4000x3000 becomes 512x384, while 300x200 stays as it is.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 80))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readAndEncode(const QString &path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // This is the size before the turn; as the box is square, swapped sides still fit it.
    const QSize size = reader.size();
    // The reader scales while decoding (JPEG decodes at a fraction of its size): the whole
    // picture is never held.
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    // A failed read gives a null image, which encode() answers with nullopt.
    return encode(reader.read(), maxSide);
}

} // namespace

QCoro::Task<std::optional<QByteArray>> pictureJpegFromFile(QString path, int maxSide)
{
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(readAndEncode, path, maxSide);
    co_return co_await encoding;
}

QCoro::Task<std::optional<QByteArray>> pictureJpegFromImage(QImage image, int maxSide)
{
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(encode, image, maxSide);
    co_return co_await encoding;
}

} // namespace orvel
