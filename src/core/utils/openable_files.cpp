#include "openable_files.h"

#include <QSet>

namespace orvel {

bool opensDirectly(const QString &fileName)
{
    // No svg (scripts), html, xml or office formats that carry macros: those named for it
    // (docm...) and the old binary ones (doc, xls, ppt), which carry them without saying so.
    static const QSet<QString> kOpenable{
        // documents
        QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("rtf"),
        QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp"),
        QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
        // pictures
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tif"), QStringLiteral("tiff"),
        // audio
        QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("wav"), QStringLiteral("flac"),
        // video
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("webm"),
        QStringLiteral("mkv"), QStringLiteral("avi")};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || fileName.indexOf(u'/', dot) >= 0)
        return false;
    // Nothing trimmed: "x.pdf " is not a PDF to the desktop, which then guesses from the bytes.
    return kOpenable.contains(fileName.mid(dot + 1).toLower());
}

} // namespace orvel
