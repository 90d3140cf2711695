/*
 * Saves the private name of a contact. save() starts saveTask() detached; the task sends the
 * trimmed name, tells the contacts list through the saved callback, then closes the page. m_saving
 * spans the request and keeps a second tap from sending another.
 */
#include "features/user_profile/presentation/edit_alias_view_model.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel {

namespace {

Json aliasBody(const QString &name)
{
    Json body = Json::object();
    body["customName"] = toStd(name);
    return body;
}

} // namespace

EditAliasViewModel::EditAliasViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

QString EditAliasViewModel::originalNameText() const
{
    return Localization::instance().current().messengerOriginalName(m_deps.profileName);
}

void EditAliasViewModel::save(const QString &text)
{
    runDetached(saveTask(text), QStringLiteral("[UserProfile] alias"));
}

QCoro::Task<> EditAliasViewModel::saveTask(QString text)
{
    const QString name = text.trimmed();
    // The target id becomes part of the request path, so an id that is not a safe segment stops
    // the save before the state changes.
    if (name.isEmpty() || m_saving || !m_deps.put || !isSafePathSegment(m_deps.targetId))
        co_return;
    // The page may close during the request; after the co_await no member may be touched until
    // this guard has been checked, on success and in the catch alike.
    QPointer<EditAliasViewModel> self(this);
    m_saving = true;
    emit savingChanged();
    const QString path = QStringLiteral("/messenger/contacts/aliases/") + pathSegment(m_deps.targetId);
    const Json body = aliasBody(name);
    try {
        const Json answer = co_await m_deps.put(path, body);
        // Thrown before saved runs, so a malformed answer ends as an error notice and the contacts
        // list keeps the old name.
        if (!answer.is_object())
            throw JsonFormatError("alias answer: expected an object");
        if (!self)
            co_return;
        if (m_deps.saved)
            m_deps.saved(m_deps.targetId, name);
        if (m_deps.close)
            m_deps.close(true);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *api = dynamic_cast<const ApiException *>(&e);
        emit notice(api ? api->toString() : QString::fromUtf8(e.what()), true);
        // Lowered on failure only, to allow another try. After a success it stays raised while the
        // page closes, so further saves are refused.
        m_saving = false;
        emit savingChanged();
    }
}

} // namespace orvel
