#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// The push-messaging token provider of the platform.
class FcmMessagingPlatform
{
public:
    virtual ~FcmMessagingPlatform() = default;

    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    virtual QCoro::Task<> deleteToken() = 0;
    virtual QCoro::Task<> requestPermission() = 0;
    virtual QCoro::Task<bool> isPermissionGranted() = 0;

    // The one provider of the process, made on first use.
    static FcmMessagingPlatform &instance();
};

// The desktop has no push messaging: no token, nothing to allow.
class FcmMessagingDesktop final : public FcmMessagingPlatform
{
public:
    QCoro::Task<std::optional<QString>> getToken() override { co_return std::nullopt; }
    QCoro::Task<> deleteToken() override { co_return; }
    QCoro::Task<> requestPermission() override { co_return; }
    QCoro::Task<bool> isPermissionGranted() override { co_return false; }
};

} // namespace orvel
