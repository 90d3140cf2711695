#pragma once

#include "features/messenger/presentation/conversations/conversations_environment.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"
#include "l10n/app_localizations.h"

#include <QStringList>
#include <variant>

namespace orvel::test {

// The messenger state as a test sets it, and every event the screens send.
class FakeMessengerPort final : public MessengerStatePort
{
    Q_OBJECT
public:
    MessengerState current;
    QList<MessengerEvent> events;

    const MessengerState &state() const override { return current; }
    void add(MessengerEvent event) override { events << std::move(event); }

    void publish(MessengerState next)
    {
        current = std::move(next);
        emit stateChanged();
    }
    void setConversations(QList<ConversationEntity> list)
    {
        MessengerState next = current;
        next.conversations = std::move(list);
        publish(std::move(next));
    }
    // The events as short texts: "archive c1 1", "pin c1 0", "delete c1", "load".
    QStringList eventTexts() const
    {
        QStringList out;
        for (const MessengerEvent &e : events) {
            if (const auto *a = std::get_if<SetConversationArchived>(&e))
                out << QStringLiteral("archive %1 %2").arg(a->conversationId).arg(int(a->archived));
            else if (const auto *p = std::get_if<SetConversationPinned>(&e))
                out << QStringLiteral("pin %1 %2").arg(p->conversationId).arg(int(p->pinned));
            else if (const auto *d = std::get_if<DeleteGroup>(&e))
                out << QStringLiteral("delete %1").arg(d->conversationId);
            else if (std::holds_alternative<LoadConversations>(e))
                out << QStringLiteral("load");
            else
                out << QStringLiteral("other");
        }
        return out;
    }
};

class FakeInformerFlag final : public InformerFlag
{
    Q_OBJECT
public:
    bool value = false;
    bool available() const override { return value; }
    void set(bool v)
    {
        value = v;
        emit changed();
    }
};

inline const AppLocalizations &englishTexts()
{
    static const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(u"en");
    return *texts;
}

inline IsoDateTime at(int minute, int hour = 9)
{
    return IsoDateTime::fromQDateTime(QDateTime(QDate(2026, 1, 5), QTime(hour, minute), Qt::UTC));
}

inline ConversationEntity conversation(const QString &id, const QString &type = QStringLiteral("DIRECT"))
{
    ConversationEntity c{.id = id, .participantIds = {}};
    c.type = type;
    return c;
}

} // namespace orvel::test
