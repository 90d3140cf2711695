#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace orvel {

// The native audio channel of calls: audio focus, the call's audio session, mixing and the
// output route. Its native side lies outside the client; callers ignore every failure.
class CallAudioChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<> requestAudioFocus();
    QCoro::Task<> abandonAudioFocus();
    QCoro::Task<> deactivateAudioSession();
    QCoro::Task<> enableCallAudioMix();
    QCoro::Task<> disableCallAudioMix();
    QCoro::Task<> setAudioOutput(QString outputId);
    QCoro::Task<QString> getCurrentAudioRoute();
    // Each map has "id", "name" and "type".
    QCoro::Task<QList<QVariantMap>> getAudioOutputs();
    QCoro::Task<> setSpeaker(bool on);

signals:
    // "audioInterrupted", "audioResumed", "audioDucked" or "audioUnducked".
    void nativeEvent(const QString &name);
    // One event of the route stream (a map with "event"); none arrive on the desktop.
    void routeEvent(const QVariant &event);

protected:
    // One method call to the native side; throws MediaError when it fails.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariant argument) = 0;
};

// The channel where no native side exists: every call fails.
class NoNativeCallAudioChannel final : public CallAudioChannel
{
    Q_OBJECT
public:
    using CallAudioChannel::CallAudioChannel;

protected:
    QCoro::Task<QVariant> invoke(QString method, QVariant argument) override;
};

} // namespace orvel
