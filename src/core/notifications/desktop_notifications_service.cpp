/*
 * Puts a start-up gate and the client's texts in front of a notification facility. Until
 * initialize has succeeded, showing and cancelling return without reaching the facility. A payload
 * is hashed to the id it is shown under, and it comes back through the facility's clicked signal
 * to the handler kept at start-up.
 */
#include "core/notifications/desktop_notifications_service.h"

#include "core/notifications/notification_facility.h"
#include "core/utils/text_hash.h"
#include "l10n/localization.h"

using namespace Qt::Literals::StringLiterals;

namespace orvel {

DesktopNotificationsService::DesktopNotificationsService()
    : DesktopNotificationsService(std::make_unique<DBusNotificationFacility>())
{
}

DesktopNotificationsService::DesktopNotificationsService(
    std::unique_ptr<NotificationFacility> facility)
    : m_facility(std::move(facility))
{
    // The service is no QObject, so the facility serves as the context object. The service owns
    // it, so the connection ends with it.
    QObject::connect(m_facility.get(), &NotificationFacility::clicked, m_facility.get(),
                     [this](const QString &payload) { click(payload); });
}

DesktopNotificationsService::~DesktopNotificationsService() = default;

QCoro::Task<> DesktopNotificationsService::initialize(ClickHandler onClick)
{
    if (m_initialized)
        co_return;
    const QString actionName = QString::fromLatin1(kDefaultActionName);
    // If this throws, m_initialized stays false and no handler is kept, so a later call can try
    // again.
    co_await m_facility->initialize(actionName);
    // A second start-up call, made while the first waited, keeps the first handler.
    if (m_initialized)
        co_return;
    m_onClick = std::move(onClick);
    m_initialized = true;
}

void DesktopNotificationsService::click(const QString &payload) const
{
    if (m_onClick)
        m_onClick(payload);
}

QCoro::Task<> DesktopNotificationsService::showMessage(QString payload, QString title,
                                                       QString body)
{
    if (!m_initialized)
        co_return;
    const int id = idFor(payload);
    co_await m_facility->show(id, title, body, payload);
}

QCoro::Task<> DesktopNotificationsService::cancel(int id)
{
    if (!m_initialized)
        co_return;
    co_await m_facility->cancel(id);
}

// The mask clears the top bit, so the int is never negative: a hash of 0x80000001 gives 1. Two
// different payloads can share an id, and the later one then replaces the earlier.
int DesktopNotificationsService::idFor(const QString &payload)
{
    // Seedless, unlike qHash: the id must be the same in every run.
    return int(oneAtATimeHash(payload) & 0x7fffffffu);
}

DesktopNotificationsService::Text
DesktopNotificationsService::chatText(const QString &senderName, const QString &content,
                                      const std::optional<QString> &fileName)
{
    Text text;
    text.title = senderName.isEmpty() ? u"Orvel ID"_s : senderName;
    // A file name wins over the content and is not shortened; an empty one counts as no file.
    if (fileName && !fileName->isEmpty()) {
        text.body = *fileName;
    } else if (content.size() > kMaxBodyLength) {
        // Lengths are UTF-16 units. With 121 units and a high surrogate at index 119, cut drops to
        // 119 and the body is 120 units with the ellipsis; otherwise it is 121. Content of exactly
        // 120 is left whole.
        qsizetype cut = kMaxBodyLength;
        // Never half a surrogate pair.
        if (content.at(cut - 1).isHighSurrogate())
            --cut;
        text.body = content.left(cut) + u'…';
    } else {
        text.body = content;
    }
    return text;
}

DesktopNotificationsService::Text DesktopNotificationsService::callText(const QString &fromUserName)
{
    const AppLocalizations &texts = Localization::instance().current();
    return Text{texts.dashboardIncomingCall(),
                fromUserName.isEmpty() ? texts.dashboardUser() : fromUserName};
}

DesktopNotificationsService &DesktopNotificationsService::instance()
{
    // Built on the first call and destroyed after main returns, when the application object may be
    // gone; the D-Bus facility's destructor tests for that.
    static DesktopNotificationsService service;
    return service;
}

} // namespace orvel
