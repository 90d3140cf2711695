/*
 * Finds out whether the user has a nickname and, if not, holds the state of a sheet that asks for
 * one. checkAsync() either fills m_nickname or opens the sheet, edit() stores the typed text with
 * refused characters removed, and saveAsync() validates that text, sends it and closes the sheet
 * on success. Both coroutines test a QPointer after their request before they go on with the
 * gate's members, and the properties share the one changed() signal.
 */
#include "username_gate.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

namespace orvel {

Q_LOGGING_CATEGORY(lcUsernameGate, "orvel.conversations.username")

namespace {

bool nicknameCharacter(QChar c)
{
    // ASCII ranges are spelled out because QChar::isLetter() would also accept letters such as
    // Cyrillic ones, which isValidNickname() refuses.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

} // namespace

UsernameGate::UsernameGate(ConversationsEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
}

bool UsernameGate::isValidNickname(const QString &text)
{
    // The lengths repeat kMinLength and kMaxLength and the characters repeat nicknameCharacter(),
    // so they must change together. "ab" is too short, "ab_" passes.
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]{3,30}$"));
    return rule.match(text).hasMatch();
}

QString UsernameGate::filtered(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (nicknameCharacter(c))
            out.append(c);
    }
    return out;
}

void UsernameGate::edit(const QString &text)
{
    const QString kept = filtered(text);
    // With an error on display even an unchanged text goes on, so that the error is cleared.
    if (kept == m_text && m_error.isEmpty())
        return;
    m_text = kept;
    m_error.clear();
    emit changed();
}

void UsernameGate::check()
{
    runDetached(checkAsync(), QStringLiteral("[conversations] username check"));
}

QCoro::Task<> UsernameGate::checkAsync()
{
    QPointer<UsernameGate> self(this);
    std::optional<Json> profile;
    bool fetched = false;
    if (m_env.get) {
        try {
            Json answer = co_await m_env.get(QStringLiteral("/profile"), QueryParams());
            // Set for any answer, even one that is not an object. The cached profile is thus used
            // only when the request threw or no callback exists.
            fetched = true;
            if (answer.is_object()) {
                profile = answer;
                // m_env belongs to the gate, so the pointer is tested before the callback is
                // looked up.
                if (self && m_env.saveProfile)
                    m_env.saveProfile(answer);
            }
        } catch (const std::exception &) {
        }
    }
    if (!self)
        co_return;
    if (!fetched && m_env.cachedProfile)
        profile = m_env.cachedProfile();
    const std::optional<QString> username =
        profile ? stringAt(*profile, "username") : std::nullopt;
    // A username of white space only counts as none and opens the sheet.
    if (username && !username->trimmed().isEmpty()) {
        m_nickname = username->trimmed();
        emit changed();
        co_return;
    }
    m_sheetOpen = true;
    emit changed();
}

void UsernameGate::save()
{
    runDetached(saveAsync(), QStringLiteral("[conversations] nickname save"));
}

QCoro::Task<> UsernameGate::saveAsync()
{
    // A second save during a running one is dropped, so one request at a time is sent.
    if (m_saving)
        co_return;
    const AppLocalizations &texts = m_env.texts();
    const QString nickname = m_text.trimmed();
    if (!isValidNickname(nickname)) {
        m_error = texts.convNicknameRules();
        emit changed();
        co_return;
    }
    m_saving = true;
    emit changed();
    QPointer<UsernameGate> self(this);
    QString failure;
    Json body = Json::object();
    body["username"] = toStd(nickname);
    try {
        co_await m_env.patch(QStringLiteral("/profile/username"), std::move(body));
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    m_saving = false;
    // A null string means the request did not throw. On failure the sheet stays open with its
    // text, and 409, the HTTP status for a conflict, selects the message that the nickname is
    // taken.
    if (!failure.isNull()) {
        m_error = failure.contains(QStringLiteral("409")) ? m_env.texts().convNicknameTaken()
                                                          : m_env.texts().convSaveError();
        emit changed();
        co_return;
    }
    // The service has the nickname: the cached profile follows as far as it can.
    try {
        Json profile = (m_env.cachedProfile ? m_env.cachedProfile() : std::nullopt)
                           .value_or(Json::object());
        // A cached value of another kind cannot take a key, so the profile starts again from an
        // empty object.
        if (!profile.is_object())
            profile = Json::object();
        profile["username"] = toStd(nickname);
        if (m_env.saveProfile)
            m_env.saveProfile(profile);
    } catch (const std::exception &e) {
        qCWarning(lcUsernameGate).noquote()
            << "[conversations] nickname saved, profile cache not updated: " + failureText(e);
    }
    m_nickname = nickname;
    m_sheetOpen = false;
    m_error.clear();
    emit changed();
}

} // namespace orvel
