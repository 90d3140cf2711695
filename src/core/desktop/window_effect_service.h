#pragma once

#include <QColor>

namespace orvel {

// A translucent backdrop behind the window's content. Both operations throw when the
// platform cannot do it; the window then stays opaque.
class WindowEffectService
{
public:
    enum class Effect { Mica };

    virtual ~WindowEffectService() = default;
    virtual void initialize() = 0;
    virtual void setEffect(Effect effect, QColor tint, bool dark) = 0;
};

// This platform has no system backdrop for a window.
class UnavailableWindowEffectService final : public WindowEffectService
{
public:
    void initialize() override;
    void setEffect(Effect effect, QColor tint, bool dark) override;
};

} // namespace orvel
