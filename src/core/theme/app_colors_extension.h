#pragma once

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// A two-stop linear gradient; `from` and `to` are in unit coordinates of the filled box.
struct AppGradient
{
    Q_GADGET
    QML_VALUE_TYPE(appGradient)
    Q_PROPERTY(QColor start MEMBER start)
    Q_PROPERTY(QColor end MEMBER end)
    Q_PROPERTY(QPointF from MEMBER from)
    Q_PROPERTY(QPointF to MEMBER to)
public:
    QColor start;
    QColor end;
    QPointF from;
    QPointF to;
    bool operator==(const AppGradient &) const = default;
};

// The theme's own colour set: 14 colours, the glass values and two gradients. Light and dark
// are constants; lerp blends two sets during a theme change.
struct AppColorsExtension
{
    Q_GADGET
    QML_VALUE_TYPE(appColorsExtension)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor primaryDark MEMBER primaryDark)
    Q_PROPERTY(QColor accent MEMBER accent)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor card MEMBER card)
    Q_PROPERTY(QColor textPrimary MEMBER textPrimary)
    Q_PROPERTY(QColor textSecondary MEMBER textSecondary)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor warning MEMBER warning)
    Q_PROPERTY(QColor success MEMBER success)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(QColor overlay MEMBER overlay)
    Q_PROPERTY(double glassOpacity MEMBER glassOpacity)
    Q_PROPERTY(double glassBorderOpacity MEMBER glassBorderOpacity)
    Q_PROPERTY(double glassBlur MEMBER glassBlur)
    Q_PROPERTY(orvel::AppGradient primaryGradient MEMBER primaryGradient)
    Q_PROPERTY(orvel::AppGradient backgroundGradient MEMBER backgroundGradient)
public:
    QColor primary;
    QColor primaryDark;
    QColor accent;
    QColor secondary;
    QColor surface;
    QColor background;
    QColor card;
    QColor textPrimary;
    QColor textSecondary;
    QColor error;
    QColor warning;
    QColor success;
    QColor border;
    QColor overlay;
    double glassOpacity = 0;
    double glassBorderOpacity = 0;
    double glassBlur = 0;
    AppGradient primaryGradient;
    AppGradient backgroundGradient;

    static AppColorsExtension light();
    static AppColorsExtension dark();

    // Colours channel by channel and numbers linearly at t; gradients switch at t = 0.5 (a t
    // that is not a number takes `other`'s values).
    AppColorsExtension lerp(const AppColorsExtension &other, double t) const;
    // The same for any value: one that does not hold a colour set leaves this set unchanged.
    Q_INVOKABLE orvel::AppColorsExtension lerp(const QVariant &other, double t) const;

    bool operator==(const AppColorsExtension &) const = default;
};

// `color` with its alpha set to round(percent / 100 x 255), red, green and blue kept.
QColor colorAt(const QColor &color, double percent);

} // namespace orvel

Q_DECLARE_METATYPE(orvel::AppGradient)
Q_DECLARE_METATYPE(orvel::AppColorsExtension)
