/*
 * Lets the user choose a mailbox address: the typed text is normalised, checked with the service
 * after a quiet pause, and can be created once it is found free. An answer counts only while its
 * text is still the current one, so typing on makes older answers void. Creating and postponing
 * both record a flag through a callback and then navigate; a flag that cannot be saved is only
 * logged.
 */
#include "features/mail/presentation/mail_setup_view_model.h"

#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "l10n/localization.h"

#include <QDebug>
#include <QPointer>

namespace orvel {

MailAddressSetupViewModel::MailAddressSetupViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_timer(new ClockTimer(m_deps.clock ? *m_deps.clock : Clock::instance(), this))
{
    // setText() restarts the timer at each change, so only the text left standing for the whole
    // pause is checked.
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        runDetached(check(m_normalized), QStringLiteral("MailSetup"));
    });
}

MailAddressSetupViewModel::~MailAddressSetupViewModel() = default;

MailAddressSetupViewModel::Status MailAddressSetupViewModel::status() const
{
    if (!m_status)
        return None;
    if (*m_status == u"available")
        return Available;
    if (*m_status == u"taken")
        return Taken;
    if (*m_status == u"reserved")
        return Reserved;
    if (*m_status == u"invalid")
        return Invalid;
    // A reason not known here blocks creation, as only Available allows it, and shows no text.
    return Other;
}

QString MailAddressSetupViewModel::statusText() const
{
    const AppLocalizations &texts = Localization::instance().current();
    switch (status()) {
    case Available:
        return texts.mailAddressAvailable();
    case Taken:
        return texts.mailAddressTaken();
    case Reserved:
        return texts.mailAddressReserved();
    case Invalid:
        return texts.mailAddressInvalid();
    default:
        return {};
    }
}

bool MailAddressSetupViewModel::canCreate() const
{
    // The name the service answered with must equal the typed one, so the user never gets an
    // address that differs from the text shown.
    return status() == Available && !m_creating && m_chosen == m_normalized;
}

void MailAddressSetupViewModel::setText(const QString &text)
{
    // Stopped first, so that a check pending for the old text does not run when the new one is too
    // short. " Abc " becomes "abc" and is checked; "ab" is not.
    m_timer->stop();
    m_status.reset();
    m_normalized = text.trimmed().toLower();
    if (m_normalized.size() >= 3)
        m_timer->start(kQuietMs);
    emit changed();
}

QCoro::Task<> MailAddressSetupViewModel::check(QString localpart)
{
    QPointer<MailAddressSetupViewModel> self(this);
    ++m_inFlight;
    m_checking = true;
    emit changed();
    try {
        MailAvailabilityEntity answer;
        answer = co_await m_deps.repository->checkAvailability(localpart);
        if (!self)
            co_return;
        // An answer for a text changed meanwhile is dropped.
        if (localpart == m_normalized) {
            m_chosen = answer.localpart;
            // The reason is lowercased because status() compares lowercase words; a refusal
            // without one counts as "invalid".
            if (answer.available)
                m_status = QStringLiteral("available");
            else
                m_status = answer.reason ? answer.reason->toLower() : QStringLiteral("invalid");
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
    }
    // Checks can overlap when the text changes during one. With two running, the first to end
    // leaves 1 and keeps the flag set; the second leaves 0 and clears it. A failed check is
    // counted too but sets no status.
    m_checking = --m_inFlight > 0;
    emit changed();
}

void MailAddressSetupViewModel::create()
{
    if (!canCreate())
        return;
    // Set before the request starts, so that canCreate() turns a second press away.
    m_creating = true;
    emit changed();
    runDetached(runCreate(m_chosen), QStringLiteral("MailSetup"));
}

QCoro::Task<> MailAddressSetupViewModel::runCreate(QString localpart)
{
    QPointer<MailAddressSetupViewModel> self(this);
    try {
        co_await m_deps.repository->createAccount(localpart);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_creating = false;
        // Only the service's refusal means the name is gone; after a lost connection or a
        // server fault the same name can be tried again.
        const auto *api = dynamic_cast<const ApiException *>(&e);
        // A status of 409 marks the name as taken; 503 or no status code leaves the status as it
        // was.
        if (api && api->statusCode() && *api->statusCode() >= 400 && *api->statusCode() < 500)
            m_status = QStringLiteral("taken");
        emit changed();
        co_return;
    }
    // The mailbox exists by now, so a failure to save the flag must not keep the user from it.
    try {
        if (m_deps.markConfirmed)
            m_deps.markConfirmed();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[MailSetup] set-up flag not saved: " + QString::fromUtf8(e.what());
    }
    // The user just made a mailbox: it is where they go, not the messenger.
    if (self && m_deps.toMailbox)
        m_deps.toMailbox();
}

void MailAddressSetupViewModel::later()
{
    // An exception from saving the flag is caught here, so that the user still reaches the
    // messenger.
    try {
        if (m_deps.markDismissed)
            m_deps.markDismissed();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[MailSetup] set-up flag not saved: " + QString::fromUtf8(e.what());
    }
    if (m_deps.toMessenger)
        m_deps.toMessenger();
}

} // namespace orvel
