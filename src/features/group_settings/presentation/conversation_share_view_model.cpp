/*
 * Manages the invite links of a conversation and saves its public handle. The list is not edited
 * in place: after a creation or a revocation load() asks for it again and replaces m_invites as a
 * whole. One busy flag admits a single creation or handle save at a time, while revocations run
 * beside them. The coroutines test a QPointer after waiting, since the page may have closed
 * meanwhile.
 */
#include "features/group_settings/presentation/conversation_share_view_model.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QPointer>
#include <QVariantMap>

namespace orvel {

namespace {

const AppLocalizations &shareTexts()
{
    return Localization::instance().current();
}

QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

} // namespace

ConversationShareViewModel::ConversationShareViewModel(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    runDetached(load(), QStringLiteral("[ConversationShare] list"));
}

QCoro::Task<> ConversationShareViewModel::load()
{
    if (!m_deps.list)
        co_return;
    QPointer<ConversationShareViewModel> self(this);
    // Creating and revoking can overlap and each start a load. If loads 1 and 2 are both waiting,
    // m_loadSerial is 2, so answer 1 is dropped whichever arrives first.
    const int serial = ++m_loadSerial;
    std::optional<QList<Json>> answer;
    try {
        answer = co_await m_deps.list(m_deps.conversationId);
    } catch (const std::exception &) {
        // The list shown stays.
    }
    if (!self || !answer || serial != m_loadSerial)
        co_return;
    QVariantList invites;
    for (const Json &invite : *answer) {
        // An invite lacking one of the texts keeps its row, with an empty string in that place.
        invites << QVariantMap{{QStringLiteral("code"), textOf(invite, "code")},
                               {QStringLiteral("url"), textOf(invite, "url")}};
    }
    m_invites = invites;
    emit invitesChanged();
}

void ConversationShareViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ConversationShareViewModel::create()
{
    if (m_busy || !m_deps.create)
        return;
    // Raised before the coroutine starts, so a quick second press already finds it set.
    setBusy(true);
    runDetached(runCreate(), QStringLiteral("[ConversationShare] create"));
}

QCoro::Task<> ConversationShareViewModel::runCreate()
{
    QPointer<ConversationShareViewModel> self(this);
    try {
        co_await m_deps.create(m_deps.conversationId);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // The list is loaded after a failed creation too, and the flag stays up until that load has
    // ended. As this is a second wait, self has to be tested again after it.
    co_await load();
    if (self)
        setBusy(false);
}

void ConversationShareViewModel::revoke(const QString &code)
{
    if (!m_deps.revoke)
        return;
    runDetached(runRevoke(code), QStringLiteral("[ConversationShare] revoke"));
}

// The code is taken by value because the coroutine still needs it after revoke() has returned and
// the caller's string may be gone.
QCoro::Task<> ConversationShareViewModel::runRevoke(QString code)
{
    QPointer<ConversationShareViewModel> self(this);
    try {
        co_await m_deps.revoke(code);
    } catch (const std::exception &) {
        // Nothing was revoked as far as is known, so the list stays and no reload is made.
        co_return;
    }
    if (self)
        co_await load();
}

void ConversationShareViewModel::saveHandle(const QString &text)
{
    if (m_busy || !m_deps.setHandle)
        return;
    setBusy(true);
    runDetached(runSaveHandle(text.trimmed()), QStringLiteral("[ConversationShare] handle"));
}

QCoro::Task<> ConversationShareViewModel::runSaveHandle(QString handle)
{
    QPointer<ConversationShareViewModel> self(this);
    // Three outcomes: empty means saved, true means the handle is taken (status 409), false means
    // another failure. The ApiException handler has to stand first, or the general one would catch
    // those errors as well.
    std::optional<bool> taken;
    try {
        co_await m_deps.setHandle(m_deps.conversationId, handle);
    } catch (const ApiException &e) {
        // The status decides; digits inside a message say nothing.
        taken = e.statusCode() == 409;
    } catch (const std::exception &) {
        taken = false;
    }
    if (!self)
        co_return;
    if (!taken)
        emit notice(shareTexts().invitePublicNameSaved(), false);
    else
        emit notice(*taken ? shareTexts().invitePublicNameTaken() : shareTexts().invitePublicNameBad(), true);
    setBusy(false);
}

void ConversationShareViewModel::copy(const QString &url)
{
    if (m_deps.copy)
        m_deps.copy(url);
    emit notice(shareTexts().inviteLinkCopied(), false);
}

void ConversationShareViewModel::share(const QString &url)
{
    if (m_deps.share)
        m_deps.share(url);
}

} // namespace orvel
