/*
 * Keeps the preview of an invitation as the JSON it came in and works out from it, at each read,
 * what the page shows and which action applies. The constructor loads the preview; join() sends
 * the request and then either goes to the conversation or loads the preview again. Both join() and
 * open() first ask action(), so a call that does not fit the current preview does nothing. A key
 * that is absent or has the wrong type reads as empty, false or 0.
 */
#include "features/group_settings/presentation/chat_invite_view_model.h"

#include "core/utils/run_detached.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "core/utils/json_integer.h"

#include <QPointer>
#include <QUrl>

namespace orvel {

QString invitationProblemKind(const std::optional<QString> &problem)
{
    static const QStringList known{QStringLiteral("revoked"), QStringLiteral("expired"),
                                   QStringLiteral("exhausted")};
    // The page has to handle four kinds at most: "expired" passes through, while a word outside
    // the list becomes "notFound".
    if (problem && known.contains(*problem))
        return *problem;
    return QStringLiteral("notFound");
}

namespace {

// A code that is not one path segment would address another resource of the service.
bool usableCode(const QString &code)
{
    // When a path is resolved, "." vanishes and ".." takes the segment before it along, so
    // "invites/.." would end at the parent.
    return !code.isEmpty() && code != QLatin1String(".") && code != QLatin1String("..");
}

} // namespace

ChatInviteViewModel::ChatInviteViewModel(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // With nothing to request, loading ends at once and the preview stays empty, which makes
    // action() empty too. No signal is needed, as nothing can be connected during construction.
    if (!usableCode(m_deps.code) || !m_deps.preview) {
        m_loading = false;
        return;
    }
    runDetached(load(), QStringLiteral("[ChatInvite] preview"));
}

QString ChatInviteViewModel::text(const char *key) const
{
    if (!m_preview || !m_preview->is_object())
        return {};
    const auto it = m_preview->find(key);
    if (it == m_preview->end() || !it->is_string())
        return {};
    return toQString(it->get<std::string>());
}

bool ChatInviteViewModel::flag(const char *key) const
{
    if (!m_preview || !m_preview->is_object())
        return false;
    const auto it = m_preview->find(key);
    return it != m_preview->end() && it->is_boolean() && it->get<bool>();
}

QString ChatInviteViewModel::name() const { return text("name"); }
QString ChatInviteViewModel::description() const { return text("description"); }

QString ChatInviteViewModel::avatarUrl() const
{
    const QString address = text("avatarUrl");
    return isWebAddress(address) ? address : QString();
}

int ChatInviteViewModel::memberCount() const
{
    if (!m_preview || !m_preview->is_object())
        return 0;
    const auto it = m_preview->find("participantCount");
    if (it == m_preview->end())
        return 0;
    // The range asked for ends at the largest int, so the cast keeps the value; a field that gives
    // no number counts as 0.
    return int(integerFromJson(*it, {.dropFraction = true,
                                     .clamp = true,
                                     .min = 0,
                                     .max = std::numeric_limits<int>::max()})
                   .value_or(0));
}

QString ChatInviteViewModel::action() const
{
    if (!m_preview)
        return {};
    // Membership is tested before usability: a member whose link still works is offered "open",
    // not "join".
    if (flag("alreadyMember"))
        return QStringLiteral("open");
    if (flag("usable"))
        return QStringLiteral("join");
    return QStringLiteral("problem");
}

QString ChatInviteViewModel::problemKind() const
{
    const QString problem = text("problem");
    return invitationProblemKind(problem.isEmpty() ? std::nullopt : std::optional(problem));
}

QCoro::Task<> ChatInviteViewModel::load()
{
    QPointer<ChatInviteViewModel> self(this);
    // Each load takes a new number. If load 2 still waits when another unsuccessful join starts
    // load 3, m_loadSerial is 3 and the answer to load 2 is dropped, even when it comes last.
    const int serial = ++m_loadSerial;
    std::optional<Json> answer;
    try {
        answer = co_await m_deps.preview(m_deps.code);
    } catch (const std::exception &) {
    }
    if (!self || serial != m_loadSerial)
        co_return;
    // A failed reload keeps what is shown; a failed first load shows the link as not valid.
    if (answer && answer->is_object())
        m_preview = std::move(answer);
    m_loading = false;
    emit changed();
}

void ChatInviteViewModel::join()
{
    // The flag keeps a second press from sending a second request while the first one runs.
    if (m_joining || action() != QLatin1String("join") || !m_deps.join)
        return;
    m_joining = true;
    emit changed();
    runDetached(runJoin(), QStringLiteral("[ChatInvite] join"));
}

QCoro::Task<> ChatInviteViewModel::runJoin()
{
    QPointer<ChatInviteViewModel> self(this);
    QString conversationId;
    bool failed = false;
    try {
        const Json answer = co_await m_deps.join(m_deps.code);
        // An answer without a textual id leaves conversationId empty and is then handled like a
        // failed join.
        if (answer.is_object() && answer.contains("conversationId")
            && answer["conversationId"].is_string())
            conversationId = toQString(answer["conversationId"].get<std::string>());
    } catch (const std::exception &) {
        failed = true;
    }
    if (!self)
        co_return;
    if (!failed && !conversationId.isEmpty()) {
        goToConversation(conversationId);
        co_return;
    }
    // Without a conversation to go to, the fresh preview says what is possible now.
    m_joining = false;
    // The button is released before the reload; the old preview stays on show until the new answer
    // replaces it.
    emit changed();
    co_await load();
}

void ChatInviteViewModel::open()
{
    if (action() == QLatin1String("open"))
        goToConversation(text("conversationId"));
}

void ChatInviteViewModel::goToConversation(const QString &id)
{
    if (id.isEmpty() || !m_deps.go)
        return;
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
    m_deps.go(QStringLiteral("/dashboard/messenger/")
              + QString::fromUtf8(QUrl::toPercentEncoding(id)));
}

} // namespace orvel
