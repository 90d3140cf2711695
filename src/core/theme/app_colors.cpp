/*
 * Drives the theme change: setDark() chooses the target set and either publishes it at once or
 * starts a timer, whose tick() derives the progress from the clock, not from a count of ticks,
 * until the target is reached. Each shown set goes through publish(), which rebuilds theme and
 * text before it signals.
 */
#include "core/theme/app_colors.h"

#include "core/theme/app_fonts.h"
#include "core/theme/rainbow.h"
#include "core/utils/clock.h"

#include <QQmlEngine>
#include <algorithm>

namespace orvel {

namespace {
// About one frame; the colours need no more than that.
constexpr int kTickMs = 16;
} // namespace

AppColors::AppColors(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_timer(std::make_unique<ClockTimer>(clock))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer.get(), &ClockTimer::timeout, this, &AppColors::tick);
    m_to = AppColorsExtension::dark();
    publish(m_to);
}

AppColors::~AppColors() = default;

AppColors &AppColors::instance()
{
    // Held by pointer and not deleted, so its destructor does not run among the static ones at
    // process exit.
    static AppColors *colors = new AppColors(Clock::instance());
    return *colors;
}

AppColors *AppColors::create(QQmlEngine *, QJSEngine *)
{
    AppColors *colors = &instance();
    // Without this the QML engine could take ownership and delete the shared instance.
    QJSEngine::setObjectOwnership(colors, QJSEngine::CppOwnership);
    return colors;
}

void AppColors::setDark(bool dark)
{
    // Taken before the equality check, so a first setDark(true), which changes nothing, still uses
    // up the instant change and the next one blends.
    const bool first = !m_settled;
    m_settled = true;
    if (dark == m_dark)
        return;
    m_dark = dark;
    m_to = dark ? AppColorsExtension::dark() : AppColorsExtension::light();
    if (first) {
        m_timer->stop();
        m_progress = 1.0;
        publish(m_to);
    } else {
        // A change during a change starts from what is shown now.
        m_from = current();
        m_startMs = m_clock.nowMs();
        m_progress = 0.0;
        m_timer->start();
        publish(m_from);
    }
    emit darkChanged();
}

void AppColors::setThemeMode(const QString &mode)
{
    if (mode == m_themeMode)
        return;
    m_themeMode = mode;
    emit themeModeChanged();
}

void AppColors::tick()
{
    // 50 ms after the start gives 50 / 200 = 0.25; a late tick is cut to 1 and a clock set back
    // gives 0.
    m_progress = std::clamp(double(m_clock.nowMs() - m_startMs) / kTransitionMs, 0.0, 1.0);
    if (m_progress >= 1.0) {
        m_timer->stop();
        publish(m_to);
        return;
    }
    publish(m_from.lerp(m_to, m_progress));
}

void AppColors::publish(const AppColorsExtension &colors)
{
    m_theme = AppTheme::build(m_dark, colors);
    m_text = m_theme.textStyles();
    emit changed();
}

bool AppColors::hasColorEmoji() const
{
    return orvel::hasColorEmoji();
}

QString AppColors::iconFamily() const
{
    return QString::fromLatin1(kIconFamily);
}

QColor AppColors::alpha(const QColor &color, double percent) const
{
    return colorAt(color, percent);
}

QColor AppColors::rainbowColorFor(const QString &key) const
{
    return orvel::rainbowColorFor(key);
}

QString AppColors::icon(const QString &name) const
{
    return materialIconName(name);
}

} // namespace orvel
