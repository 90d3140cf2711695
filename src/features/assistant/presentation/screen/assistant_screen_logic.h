#pragma once

#include "features/assistant/presentation/chat/assistant_chat_feed.h"
#include "features/assistant/presentation/transcript_model.h"
#include "features/messenger/domain/message_entity.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

namespace orvel {

// True when a message stored from the voice session ("source" "voice") has exactly this text.
bool replicaAlreadyPersisted(const QString &text, const QList<MessageEntity> &messages);

// The voice lines still waiting to appear in the chat: user and assistant lines of assistant
// mode, neither blank nor the "…" placeholder, not yet stored as voice messages.
QList<PendingReplica> pendingReplicas(const QList<TranscriptMessage> &transcript,
                                      const QList<MessageEntity> &messages);

// A language as the translator shows it: a flag for the common ones, else the code in capitals.
QString langDisplay(const std::optional<QString> &code);
// The other language of the translator's pair.
std::optional<QString> otherLang(const std::optional<QString> &code,
                                 const std::optional<QString> &langA,
                                 const std::optional<QString> &langB);

// One line of the translator's transcript as drawn: a user line with its answer, or an
// assistant line that answers nobody.
struct TranslatorRow
{
    bool user = false;
    QString text;
    QString flag;
    QString answer; // empty: the card has no second row
    QString answerFlag;
    bool operator==(const TranslatorRow &) const = default;
};
QList<TranslatorRow> translatorRows(const QList<TranscriptMessage> &transcript,
                                    const std::optional<QString> &langA,
                                    const std::optional<QString> &langB);

// The connecting ring turns 0.7 times a second: its angle in degrees after `t` seconds.
qreal connectingRingAngle(qreal t);
// The ring's radius in a square of `width`.
qreal connectingRingRadius(qreal width);

// The wave behind the orb while the assistant speaks: three rings.
struct WaveRing
{
    qreal radius = 0;
    qreal opacity = 0;
    QColor color;
    bool operator==(const WaveRing &) const = default;
};
QList<WaveRing> speakingWave(qreal t, qreal width);
// While it listens: the centre opacity of the soft disc (radius kListeningRadius).
qreal listeningGlowOpacity(qreal t);
inline constexpr qreal kListeningRadius = 90;

// The orb's scale: pulse is 1.0 … 1.18; the speaking orb moves at half the depth.
qreal orbScale(qreal pulse, bool speaking);

// The texts sent when a file is attached, in every interface language.
QString attachedFileNote(const QString &fileName);

} // namespace orvel
