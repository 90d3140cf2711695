#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class NotificationFacility;

// Desktop notifications for a new message or an incoming call while the user looks
// elsewhere. It owns the payload format of the whole client: "chat:" + conversation id,
// "call:" + room name; a click hands the payload to the handler given at start-up.
class DesktopNotificationsService
{
public:
    using ClickHandler = std::function<void(const QString &payload)>;
    static constexpr const char *kDefaultActionName = "Open Orvel ID";
    static constexpr int kMaxBodyLength = 120;

    struct Text
    {
        QString title;
        QString body;
        bool operator==(const Text &) const = default;
    };

    // Over the freedesktop notification service on the session bus.
    DesktopNotificationsService();
    explicit DesktopNotificationsService(std::unique_ptr<NotificationFacility> facility);
    virtual ~DesktopNotificationsService();
    DesktopNotificationsService(const DesktopNotificationsService &) = delete;
    DesktopNotificationsService &operator=(const DesktopNotificationsService &) = delete;

    // The first successful call keeps the handler and sets the facility up; later calls do
    // nothing. Throws when the facility cannot be set up (the service then shows nothing).
    virtual QCoro::Task<> initialize(ClickHandler onClick);
    bool isInitialized() const { return m_initialized; }
    // What a click on a notification with `payload` does.
    void click(const QString &payload) const;

    // Shows a notification under the payload's id, replacing one shown for an equal payload.
    // Before initialize it does nothing; failures of the facility reach the caller.
    QCoro::Task<> showMessage(QString payload, QString title, QString body);
    // Withdraws what is shown under `id` / for `payload`; nothing before initialize.
    QCoro::Task<> cancel(int id);
    QCoro::Task<> cancelPayload(QString payload) { return cancel(idFor(payload)); }

    // A stable 31-bit id of a payload: equal payloads give equal ids on every run.
    static int idFor(const QString &payload);

    // Texts of a "chat:" notification: the sender (or the product name) over the content cut
    // to 120 characters, or the file name when a file is attached.
    static Text chatText(const QString &senderName, const QString &content,
                         const std::optional<QString> &fileName = std::nullopt);
    // Texts of a "call:" notification in the current language, naming the caller.
    static Text callText(const QString &fromUserName);

    NotificationFacility &facility() const { return *m_facility; }

    static DesktopNotificationsService &instance();

protected:
    bool m_initialized = false;
    ClickHandler m_onClick;

private:
    std::unique_ptr<NotificationFacility> m_facility;
};

} // namespace orvel
