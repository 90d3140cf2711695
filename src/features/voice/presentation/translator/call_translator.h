#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "features/voice/presentation/voice_call_ports.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class MediaRoom;

// The live translator of one call screen: the service bot that joins the room as
// "voice-translator" and publishes one track per language, the listening language, which of
// the bot's tracks is subscribed, and whether the others are ducked.
class CallTranslator : public QObject, public CallTranslatorPort
{
    Q_OBJECT
public:
    // When a new listening language is re-checked: the bot publishes its track some time after
    // the request.
    static constexpr qint64 kCheckDelaysMs[] = {500, 1500, 3000, 5000};

    struct Ports
    {
        Clock *clock = nullptr;
        std::function<MediaRoom *()> room;
        std::function<std::optional<QString>()> roomName;
        // POST through the service client; throws on failure.
        std::function<QCoro::Task<Json>(QString path, Json body)> post;
        // The interface's language code, deprecated codes replaced.
        std::function<QString()> localeCode;
        std::function<bool()> mounted;
        std::function<void()> applyRemoteVolumes;
        std::function<void()> refresh;
    };

    explicit CallTranslator(Ports ports, QObject *parent = nullptr);
    ~CallTranslator() override;

    // The 34 languages, code and the name each has in itself, in table order.
    static const QList<QPair<QString, QString>> &languages();
    static bool isLanguage(const QString &code);

    QString listeningLanguage() const { return m_lang; }
    bool translationOn() const { return m_on; }
    bool translationActive() const { return m_active; }
    // The user's own language: the interface's when the table has it, else "ru".
    QString sourceLang() const;
    // The others are lowered only while the translation of the listening language is heard.
    bool ducking() const;

    // CallTranslatorPort
    std::optional<QString> wantedTrack() const override;
    void updateSubscription() override;

    QCoro::Task<> toggleTranslation(bool on);
    QCoro::Task<> setPreferredLang(QString code);
    // The assistant's tool: both languages at once; the answer goes back to the model.
    QCoro::Task<Json> setTranslationPair(QString hear, QString speak);

    // The language sheet's taps.
    void pickLanguage(const QString &code);
    void turnOff();

    QCoro::Task<> startServerTranslator();
    QCoro::Task<> stopServerTranslator();
    QCoro::Task<> setServerLang(QString room, QString lang, std::optional<QString> speakTo = std::nullopt);

private:
    void setFlags(bool on);
    void redraw();
    bool mounted() const { return !m_ports.mounted || m_ports.mounted(); }
    void applyVolumes();
    void scheduleChecks(const QString &code);

    Ports m_ports;
    QString m_lang;
    bool m_on = false;
    bool m_active = false;
    QList<Clock::TimerId> m_checks;
};

} // namespace orvel
