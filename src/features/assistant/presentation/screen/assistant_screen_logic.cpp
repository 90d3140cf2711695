#include "assistant_screen_logic.h"

#include <QHash>
#include <QSet>
#include <QtMath>

namespace orvel {

bool replicaAlreadyPersisted(const QString &text, const QList<MessageEntity> &messages)
{
    for (const MessageEntity &m : messages) {
        if (!m.metadata)
            continue;
        const Json *source = m.metadata->find("source");
        if (source && source->is_string() && source->get<std::string>() == "voice"
            && m.content == text)
            return true;
    }
    return false;
}

QList<PendingReplica> pendingReplicas(const QList<TranscriptMessage> &transcript,
                                      const QList<MessageEntity> &messages)
{
    QList<PendingReplica> out;
    for (const TranscriptMessage &line : transcript) {
        if (line.inTranslator)
            continue;
        if (line.role != u"user" && line.role != u"assistant")
            continue;
        if (line.text.trimmed().isEmpty() || line.text == QStringLiteral("…"))
            continue;
        if (replicaAlreadyPersisted(line.text, messages))
            continue;
        out.append(PendingReplica{line.role, line.text});
    }
    return out;
}

QString langDisplay(const std::optional<QString> &code)
{
    if (!code || code->isEmpty())
        return QString();
    static const QHash<QString, QString> flags{
        {QStringLiteral("ru"), QStringLiteral("🇷🇺")}, {QStringLiteral("en"), QStringLiteral("🇬🇧")},
        {QStringLiteral("de"), QStringLiteral("🇩🇪")}, {QStringLiteral("es"), QStringLiteral("🇪🇸")},
        {QStringLiteral("fr"), QStringLiteral("🇫🇷")}, {QStringLiteral("it"), QStringLiteral("🇮🇹")},
        {QStringLiteral("pt"), QStringLiteral("🇵🇹")}, {QStringLiteral("ja"), QStringLiteral("🇯🇵")},
        {QStringLiteral("ko"), QStringLiteral("🇰🇷")}, {QStringLiteral("ar"), QStringLiteral("🇸🇦")},
        {QStringLiteral("tr"), QStringLiteral("🇹🇷")}, {QStringLiteral("uk"), QStringLiteral("🇺🇦")},
        {QStringLiteral("pl"), QStringLiteral("🇵🇱")}, {QStringLiteral("zh"), QStringLiteral("🇨🇳")},
    };
    return flags.value(*code, code->toUpper());
}

std::optional<QString> otherLang(const std::optional<QString> &code,
                                 const std::optional<QString> &langA,
                                 const std::optional<QString> &langB)
{
    if (!code)
        return std::nullopt;
    return code == langA ? langB : langA;
}

QList<TranslatorRow> translatorRows(const QList<TranscriptMessage> &transcript,
                                    const std::optional<QString> &langA,
                                    const std::optional<QString> &langB)
{
    QSet<QString> pairedAnswers;
    QHash<QString, QString> textByItem;
    for (const TranscriptMessage &line : transcript) {
        if (line.role == u"user" && line.pairedItemId)
            pairedAnswers.insert(*line.pairedItemId);
        if (!line.itemId.isEmpty())
            textByItem.insert(line.itemId, line.text);
    }
    QList<TranslatorRow> rows;
    for (const TranscriptMessage &line : transcript) {
        if (line.role == u"user") {
            TranslatorRow row{true, line.text, langDisplay(line.originalLang), {}, {}};
            if (line.pairedItemId) {
                const QString answer = textByItem.value(*line.pairedItemId);
                if (!answer.isEmpty()) {
                    row.answer = answer;
                    row.answerFlag = langDisplay(otherLang(line.originalLang, langA, langB));
                }
            }
            rows.append(row);
        } else if (line.role == u"assistant" && !line.itemId.isEmpty()
                   && !pairedAnswers.contains(line.itemId)) {
            rows.append(TranslatorRow{false, line.text, {}, {}, {}});
        }
    }
    return rows;
}

qreal connectingRingAngle(qreal t)
{
    return std::fmod(t * 360.0 * 0.7, 360.0);
}

qreal connectingRingRadius(qreal width)
{
    return width / 2 - 4;
}

QList<WaveRing> speakingWave(qreal t, qreal width)
{
    static const QColor colors[3] = {QColor(0x22D3EE), QColor(0xA855F7), QColor(0xFBBF24)};
    QList<WaveRing> rings;
    for (int i = 0; i < 3; ++i) {
        const qreal p = std::fmod(0.33 * i + 0.9 * t, 1.0);
        rings.append(WaveRing{60 + p * (width / 2 - 60), (1 - p) * 0.45, colors[i]});
    }
    return rings;
}

qreal listeningGlowOpacity(qreal t)
{
    return 0.12 + 0.08 * (0.5 + 0.5 * std::sin(1.2 * t));
}

qreal orbScale(qreal pulse, bool speaking)
{
    return speaking ? 1 + (pulse - 1) * 0.5 : 1.0;
}

QString attachedFileNote(const QString &fileName)
{
    return QStringLiteral("Я прикрепил файл «") + fileName
        + QStringLiteral("». Учти его в контексте диалога; если нужен анализ — передай аналитику.");
}

} // namespace orvel
