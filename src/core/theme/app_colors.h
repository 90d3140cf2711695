/*
 * Publishes one built theme to QML as properties. setDark() picks the target set, tick() moves the
 * shown colours towards it, and publish() stores the result in m_theme and emits changed(), the
 * signal shared by the colour, glass, gradient and text properties. The colour getters read
 * through current() into m_theme, so they agree with each other after a signal. Setting themeMode
 * only stores its text and does not touch the colours.
 */
#pragma once

#include "core/theme/app_theme.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace orvel {

class Clock;
class ClockTimer;

// The theme in effect for every view: the current colour set, the controls' colours and the
// text styles. The root view sets `dark` (and `themeMode`) from its scope; a change of `dark`
// blends from the old set to the new one over 200 ms (lerp at t running from 0 to 1), and
// every view bound to these properties follows. The first setting applies at once.
class AppColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(double transitionProgress READ transitionProgress NOTIFY changed)
    Q_PROPERTY(orvel::AppColorsExtension current READ current NOTIFY changed)
    Q_PROPERTY(orvel::AppTheme theme READ theme NOTIFY changed)
    Q_PROPERTY(QVariantMap text READ textStyles NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor primaryDark READ primaryDark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor overlay READ overlay NOTIFY changed)
    Q_PROPERTY(double glassOpacity READ glassOpacity NOTIFY changed)
    Q_PROPERTY(double glassBorderOpacity READ glassBorderOpacity NOTIFY changed)
    Q_PROPERTY(double glassBlur READ glassBlur NOTIFY changed)
    Q_PROPERTY(orvel::AppGradient primaryGradient READ primaryGradient NOTIFY changed)
    Q_PROPERTY(orvel::AppGradient backgroundGradient READ backgroundGradient NOTIFY changed)
    Q_PROPERTY(bool hasColorEmoji READ hasColorEmoji CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
public:
    // Length of a blend in milliseconds; tick() divides by it, so it must not be zero.
    static constexpr int kTransitionMs = 200;

    // `clock` is kept by reference and must outlive this object. The dark set is already published
    // when the constructor returns, so the getters can be used before setDark() is called.
    explicit AppColors(Clock &clock, QObject *parent = nullptr);
    // Defined in the .cpp, where ClockTimer is a complete type, as destroying the unique_ptr
    // needs.
    ~AppColors() override;

    // The process-wide instance QML sees (made on first use, on the process clock).
    static AppColors &instance();
    static AppColors *create(QQmlEngine *, QJSEngine *);

    // The target, not what is shown: it flips when a blend starts, while the colours still need
    // 200 ms to get there.
    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    QString themeMode() const { return m_themeMode; }
    void setThemeMode(const QString &mode);
    double transitionProgress() const { return m_progress; }

    // A reference into m_theme, which the next publish() overwrites; copy it to keep a set across
    // a tick, as setDark() does for m_from.
    const AppColorsExtension &current() const { return m_theme.colors; }
    const AppTheme &theme() const { return m_theme; }
    QVariantMap textStyles() const { return m_text; }

    QColor primary() const { return current().primary; }
    QColor primaryDark() const { return current().primaryDark; }
    QColor accent() const { return current().accent; }
    QColor secondary() const { return current().secondary; }
    QColor surface() const { return current().surface; }
    QColor background() const { return current().background; }
    QColor card() const { return current().card; }
    QColor textPrimary() const { return current().textPrimary; }
    QColor textSecondary() const { return current().textSecondary; }
    QColor error() const { return current().error; }
    QColor warning() const { return current().warning; }
    QColor success() const { return current().success; }
    QColor border() const { return current().border; }
    QColor overlay() const { return current().overlay; }
    double glassOpacity() const { return current().glassOpacity; }
    double glassBorderOpacity() const { return current().glassBorderOpacity; }
    double glassBlur() const { return current().glassBlur; }
    AppGradient primaryGradient() const { return current().primaryGradient; }
    AppGradient backgroundGradient() const { return current().backgroundGradient; }
    bool hasColorEmoji() const;
    QString iconFamily() const;

    // `color` at `percent` % opacity.
    Q_INVOKABLE QColor alpha(const QColor &color, double percent) const;
    Q_INVOKABLE QColor rainbowColorFor(const QString &key) const;
    // The icon font's glyph name for a Material icon name.
    Q_INVOKABLE QString icon(const QString &name) const;

signals:
    void darkChanged();
    void themeModeChanged();
    // Emitted by publish(), so on each tick of a blend and not only at its end.
    void changed();

private:
    void tick();
    void publish(const AppColorsExtension &colors);

    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    // Has to match the set the constructor publishes, since setDark() returns early when the value
    // is equal.
    bool m_dark = true;
    // Set by the first setDark() call, even one that changes nothing; later changes blend.
    bool m_settled = false;
    QString m_themeMode = QStringLiteral("dark");
    // Written when a blend starts; it may itself be a half-blended set if the previous change was
    // cut short.
    AppColorsExtension m_from;
    AppColorsExtension m_to;
    qint64 m_startMs = 0;
    double m_progress = 1.0;
    AppTheme m_theme;
    // Taken from m_theme in publish(), so the two must be refreshed together.
    QVariantMap m_text;
};

} // namespace orvel
