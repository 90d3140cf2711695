#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace orvel {

// One press, one act: a press meant for what lay under the pointer never acts on what has
// taken its place. Armed when what lies on `item` changes under the user (rows of a list
// leaving or moving, a question appearing), the guard holds back the presses on `item` until
// they are fresh:
// - a list's rows (the default): a mouse press waits until the pointer has moved or the
//   `interval` (the double-click interval) has passed; keys act on what they show at once;
// - a question (`reading`): a mouse press waits both for the `interval` (600 ms: time to read
//   it) and for the pointer to have moved, a key (Enter, Space) for the interval and a fresh
//   press (a key held from before repeats, and is no answer).
// A press held back goes nowhere, with its release and double click. Presses on a popup
// opened over the item are the popup's own.
class PressGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool reading READ reading WRITE setReading NOTIFY readingChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // Rows of this model (a QAbstractItemModel, taken as a view's model is) moving, coming or
    // going arm the guard.
    Q_PROPERTY(QVariant model READ model WRITE setModel NOTIFY modelChanged)
    // The interval has passed since the guard was armed (or it never was).
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)
public:
    static constexpr int kReadingMs = 600;

    explicit PressGuard(QObject *parent = nullptr);
    ~PressGuard() override;

    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);
    bool reading() const { return m_reading; }
    void setReading(bool reading);
    int interval() const;
    void setInterval(int ms);
    QVariant model() const { return QVariant::fromValue<QObject *>(m_model); }
    void setModel(const QVariant &model);
    bool settled() const { return !m_armed || !m_settle.isActive(); }

    // What lies on the item changed now, under a pointer that may not have moved.
    Q_INVOKABLE void arm();
    // Nothing to guard any more (the question closed).
    Q_INVOKABLE void disarm();

    // Whether a mouse press at `globalPos` now (a key press when `key`, repeating when
    // `repeat`) may act; used by the application's watch of the input.
    bool allowsMouse(const QPointF &globalPos) const;
    bool allowsKey(bool repeat) const;
    bool armed() const { return m_armed; }

signals:
    void itemChanged();
    void readingChanged();
    void intervalChanged();
    void modelChanged();
    void settledChanged();

private:
    QPointer<QQuickItem> m_item;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelWatch;
    bool m_reading = false;
    int m_interval = -1;
    bool m_armed = false;
    qint64 m_armedAt = 0;
    QPointF m_pointerAtArm;
    QTimer m_settle;
};

} // namespace orvel
