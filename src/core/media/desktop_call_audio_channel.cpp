/*
 * Answers the call audio channel's methods with Qt's audio devices. Names are compared in turn:
 * those with nothing to do here return an empty value, listing and choosing outputs use
 * QMediaDevices and the shared AudioOutputChoice, and any other name throws MediaError.
 */
#include "core/media/desktop_call_audio_channel.h"

#include "core/media/media_devices.h"
#include "core/media/media_room.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace orvel {

QCoro::Task<QVariant> DesktopCallAudioChannel::invoke(QString method, QVariant argument)
{
    if (method == u"requestAudioFocus" || method == u"abandonAudioFocus" ||
        method == u"deactivateAudioSession" || method == u"enableCallAudioMix" ||
        method == u"disableCallAudioMix" || method == u"setSpeaker")
        co_return QVariant();
    if (method == u"getAudioOutputs") {
        QVariantList out;
        for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
            const QString id = QString::fromUtf8(d.id());
            // The id is what a caller hands back to setAudioOutput, which turns it into bytes
            // again. "type" repeats the id and does not hold a kind such as "speaker".
            out << QVariantMap{{QStringLiteral("id"), id},
                               {QStringLiteral("name"), d.description()},
                               {QStringLiteral("type"), id}};
        }
        co_return out;
    }
    if (method == u"setAudioOutput") {
        // A missing argument becomes an empty string and so gives an empty device id, just as
        // "speaker" does.
        const QString id = argument.toString();
        static const QStringList routes{QStringLiteral("earpiece"), QStringLiteral("speaker"),
                                        QStringLiteral("headphones"), QStringLiteral("bluetooth")};
        // The phone routes have one meaning here: the system's default output.
        AudioOutputChoice::instance().setDeviceId(routes.contains(id) ? QByteArray() : id.toUtf8());
        co_return QVariant();
    }
    // getCurrentAudioRoute among them: the desktop has no route to report.
    throw MediaError(QStringLiteral("not available on the desktop: ") + method);
}

} // namespace orvel
