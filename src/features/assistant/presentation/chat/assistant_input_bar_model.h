#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class AssistantDraftStorage;
class Clock;
class ClockTimer;

// The text chat's input bar: the field's text, kept as a draft 500 ms after the last change,
// and sending (trimmed), which clears the draft at once.
class AssistantInputBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the assistant screen")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool uploading READ uploading WRITE setUploading NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
public:
    static constexpr qint64 kSaveDelayMs = 500;

    AssistantInputBarModel(AssistantDraftStorage &drafts, Clock &clock, QObject *parent = nullptr);
    ~AssistantInputBarModel() override;

    QString text() const { return m_text; }
    // A change by the user: the draft is saved once the text rests for 500 ms.
    void setText(const QString &text);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool uploading() const { return m_uploading; }
    void setUploading(bool uploading);
    bool canSend() const { return m_enabled && !m_text.trimmed().isEmpty(); }

    Q_INVOKABLE void send();
    Q_INVOKABLE void attach() { emit attachRequested(); }
    // The bar goes away: a save still waiting is dropped.
    Q_INVOKABLE void dispose();

signals:
    void textChanged();
    void stateChanged();
    void sendRequested(const QString &text);
    void attachRequested();

private:
    AssistantDraftStorage &m_drafts;
    ClockTimer *m_debounce;
    QString m_text;
    QString m_toSave;
    bool m_enabled = true;
    bool m_uploading = false;
};

} // namespace orvel
