#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orvel {

// What the command line may change: where data lives and, for development against a local
// service, the service's addresses.
struct AppOptions
{
    QString dataDir;          // --data-dir; empty: the default
    QList<QUrl> apiBases;     // --api-base, repeatable: primary first, then mirrors
    QUrl mediaBase;           // --media-base
    // Every argument after --share: files to send (the desktop entry's "send" action), taken
    // as they are, never as options.
    QStringList sharedFiles;
    QString error;            // set when the command line was not understood

    static inline const QString kShareOption = QStringLiteral("--share");
    static AppOptions parse(const QStringList &arguments);

    // The application-support directory: --data-dir, else the platform's app-data
    // location; with --api-base and no --data-dir, a sub-directory named after the first API
    // base (host and port), so data and tokens of the built-in service never go to another
    // host.
    QString resolveDataDir() const;
};

} // namespace orvel
