/*
 * Stands between the QML screens and TenantBloc for the organisation list, one organisation's
 * detail and an invitation. User actions are checked and sent to the bloc as events; its
 * stateChanged signal comes back to onStateChanged(), which fills the row models, emits changed()
 * and raises notices. Most getters hold no copy but read the bloc's current state, so they answer
 * with empty or default values whenever another state is in place. The bloc is shared, so a view
 * model also sees states caused by other screens. Verification and calls run as detached tasks
 * that can outlive the screen.
 */
#include "tenant_view_models.h"

#include "core/api/error_texts.h"
#include "core/platform/kyc_launcher.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "features/tenant/presentation/tenant_screen_logic.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

// Looked up on each use and not stored, so texts built after a language switch are in the new
// language.
const AppLocalizations &texts()
{
    return Localization::instance().current();
}

OrgTone listTone(KybStatus s)
{
    switch (s) {
    case KybStatus::None:
        return OrgTone::Grey;
    case KybStatus::Pending:
        return OrgTone::Amber;
    case KybStatus::Verified:
        return OrgTone::Green;
    case KybStatus::Rejected:
        break;
    }
    return OrgTone::Red;
}

OrgTone detailTone(KybStatus s)
{
    // Differs from the list in one place: verified takes the primary colour here and green there.
    // The other statuses share listTone().
    return s == KybStatus::Verified ? OrgTone::Primary : listTone(s);
}

OrgTone roleTone(TenantRole r)
{
    switch (r) {
    case TenantRole::Owner:
        return OrgTone::Primary;
    case TenantRole::Admin:
        return OrgTone::SecondaryBlue;
    case TenantRole::Operator:
        return OrgTone::Amber;
    case TenantRole::Viewer:
        break;
    }
    return OrgTone::Grey;
}

// The order is a contract with QML: the screen shows offeredRoleLabels() and sends back a position
// in this array. Owner is left out, so no menu choice can hand over ownership.
const TenantRole kOffered[] = {TenantRole::Admin, TenantRole::Operator, TenantRole::Viewer};

std::optional<TenantRole> offeredRole(int index)
{
    // The 3 is the length of kOffered and must change with it. An index of -1, as for no
    // selection, gives no role.
    if (index < 0 || index >= 3)
        return std::nullopt;
    return kOffered[index];
}

QString resolved(const QString &message)
{
    return resolveErrorMessage(texts(), message);
}

} // namespace

// --- list models -----------------------------------------------------------------------------

QHash<int, QByteArray> OrganizationListModel::roleNames() const
{
    return {{TenantIdRole, "tenantId"},   {NameRole, "name"},         {LetterRole, "letter"},
            {ColourARole, "colourA"},     {ColourBRole, "colourB"},   {KybLabelRole, "kybLabel"},
            {KybToneRole, "kybTone"},     {RoleLabelRole, "roleLabel"}};
}

// Display values are worked out on each read from the stored record, so a language change needs a
// refresh signal and no new records.
QVariant OrganizationListModel::roleData(const TenantEntity &t, int role) const
{
    switch (role) {
    case TenantIdRole:
        return t.id;
    case NameRole:
        return t.name;
    case LetterRole:
        return orgAvatarLetter(t.name);
    case ColourARole:
        return orgAvatarColours(orgAvatarPair(t.id)).first;
    case ColourBRole:
        return orgAvatarColours(orgAvatarPair(t.id)).second;
    case KybLabelRole:
        return kybListLabel(texts(), t.kybStatus);
    case KybToneRole:
        // The tone goes out as a plain number, which the QML side maps to a colour.
        return int(listTone(t.kybStatus));
    case RoleLabelRole:
        // An organisation without a role for this user gets an empty label, not the viewer one.
        return t.myRole ? tenantRoleLabel(texts(), *t.myRole) : QString();
    }
    return {};
}

void OrganizationListModel::relabel()
{
    // Only the two translated roles are announced; names, letters and colours do not depend on the
    // language.
    refreshRoles({KybLabelRole, RoleLabelRole});
}

QHash<int, QByteArray> OrganizationMemberModel::roleNames() const
{
    return {{MemberKeyRole, "memberKey"}, {DisplayNameRole, "displayName"},
            {EmailRole, "email"},         {LetterRole, "letter"},
            {RoleLabelRole, "roleLabel"}, {RoleToneRole, "roleTone"},
            {RoleIndexRole, "roleIndex"}, {RoleMenuRole, "roleMenu"}};
}

QVariant OrganizationMemberModel::roleData(const TenantMemberEntity &m, int role) const
{
    switch (role) {
    case MemberKeyRole:
        // The key the row hands back for role changes, removal and calls, which find or address
        // the member by it.
        return memberKey(m);
    case DisplayNameRole:
        return memberDisplayName(m);
    case EmailRole:
        return m.email;
    case LetterRole:
        return memberAvatarLetter(m);
    case RoleLabelRole:
        return tenantRoleLabel(texts(), m.role);
    case RoleToneRole:
        return int(roleTone(m.role));
    case RoleIndexRole:
        // The enum's own number, not a position in kOffered, which has no owner entry.
        return int(m.role);
    case RoleMenuRole:
        // Depends on the model's manage flag as well as the record, which is why the detail sets
        // that flag before the records.
        return memberRoleIsMenu(m_manage, m.role);
    }
    return {};
}

void OrganizationMemberModel::relabel()
{
    refreshRoles({RoleLabelRole});
}

// --- list ------------------------------------------------------------------------------------

OrganizationListViewModel::OrganizationListViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_bloc(deps.bloc), m_pushAndWait(std::move(deps.pushAndWait)),
      m_organizations(new OrganizationListModel(this))
{
    // Connected before refresh() below, so that the loading state of the first request is not
    // missed.
    if (m_bloc)
        connect(m_bloc, &TenantBloc::stateChanged, this,
                &OrganizationListViewModel::onStateChanged);
    connect(&Localization::instance(), &Localization::languageChanged, m_organizations,
            &OrganizationListModel::relabel);
    refresh();
}

OrganizationListViewModel::~OrganizationListViewModel() = default;

void OrganizationListViewModel::onStateChanged()
{
    if (!m_bloc)
        return;
    const TenantState &state = m_bloc->state();
    // Loading keeps the old rows in the model. A state that is neither a list nor loading empties
    // it, so records never linger behind an error or another screen's state.
    if (const auto *loaded = std::get_if<TenantsLoaded>(&state))
        m_organizations->setRecords({loaded->tenants.begin(), loaded->tenants.end()});
    else if (!std::holds_alternative<TenantLoading>(state))
        m_organizations->setRecords({});
    // changed() comes before the notice, so the body is already up to date when the message
    // appears.
    emit changed();
    if (const auto *error = std::get_if<TenantError>(&state))
        emit notice(resolved(error->message), true);
}

OrganizationListViewModel::Body OrganizationListViewModel::body() const
{
    // Without a bloc the screen shows its empty body instead of a spinner that could not end.
    if (!m_bloc)
        return Empty;
    const TenantState &state = m_bloc->state();
    if (std::holds_alternative<TenantLoading>(state))
        return Loading;
    // A loaded list with no organisations counts as Empty, the same as an error or another
    // screen's state.
    const auto *loaded = std::get_if<TenantsLoaded>(&state);
    return loaded && !loaded->tenants.isEmpty() ? List : Empty;
}

void OrganizationListViewModel::refresh()
{
    if (m_bloc)
        m_bloc->add(TenantsLoadRequested{});
}

void OrganizationListViewModel::open(const QString &tenantId)
{
    // The id becomes part of a route, so one that is not a valid single path segment opens
    // nothing.
    if (!m_pushAndWait || !isSafePathSegment(tenantId))
        return;
    const QString location = QStringLiteral("/dashboard/organization/") + pathSegment(tenantId);
    // The lambda captures nothing on purpose: its parameters are kept in the coroutine frame,
    // while captures would belong to the lambda object, which is gone once open() returns. The
    // QPointer tells whether the list outlived the detail.
    auto run = [](QPointer<OrganizationListViewModel> self,
                  QCoro::Task<> closed) -> QCoro::Task<> {
        // Ends when the pushed screen is closed. The detail has meanwhile put its own states into
        // the shared bloc, so the list has to be asked for again.
        co_await std::move(closed);
        // Whatever the detail changed shows at once.
        if (self)
            self->refresh();
    };
    runDetached(run(QPointer<OrganizationListViewModel>(this), m_pushAndWait(location)),
                QStringLiteral("[OrganizationList] open"));
}

bool OrganizationListViewModel::create(const QString &name, const QString &email,
                                       const QString &website, const QString &legalAddress)
{
    // Nothing is sent without a name. The result only says that the event was handed over; whether
    // the service accepted it arrives later as a state.
    const std::optional<Json> fields = orgFields(name, email, website, legalAddress);
    if (!fields || !m_bloc)
        return false;
    m_bloc->add(TenantCreateSubmitted{*fields});
    return true;
}

// --- detail ----------------------------------------------------------------------------------

OrganizationDetailViewModel::OrganizationDetailViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_bloc(deps.bloc),
      m_launcher(deps.launcher ? deps.launcher : &KycLauncherPlatform::instance()),
      m_tenantId(std::move(deps.tenantId)), m_members(new OrganizationMemberModel(this))
{
    // Calling is optional: without a conversation source no flow is made and callMember() does
    // nothing.
    if (deps.call.conversations) {
        // Takes ownership of the conversation source through the QObject parent, so it must be
        // heap-allocated and not deleted elsewhere. This happens before deps.call is moved into
        // the flow.
        deps.call.conversations->setParent(this);
        m_callFlow = new OrganizationCallFlow(std::move(deps.call), this);
        // The flow's failures join the screen's own notices, marked as errors.
        connect(m_callFlow, &OrganizationCallFlow::failed, this,
                [this](const QString &text) { emit notice(text, true); });
    }
    if (m_bloc)
        connect(m_bloc, &TenantBloc::stateChanged, this,
                &OrganizationDetailViewModel::onStateChanged);
    // The rows announce their own translated role; changed() makes QML read the labels of the
    // screen itself again.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        m_members->relabel();
        emit changed();
    });
    // Comes last, when the models and connections that take in the resulting states are in place.
    reload();
}

OrganizationDetailViewModel::~OrganizationDetailViewModel() = default;

void OrganizationDetailViewModel::reload()
{
    if (m_bloc)
        m_bloc->add(TenantDetailRequested{m_tenantId});
}

// The pointer leads into the bloc's current state and holds only until the next state is
// published. Read it, use it and do not keep it across an event or a wait. It is null during
// loading, errors and success messages.
const TenantEntity *OrganizationDetailViewModel::tenant() const
{
    if (!m_bloc)
        return nullptr;
    const auto *loaded = std::get_if<TenantDetailLoaded>(&m_bloc->state());
    return loaded ? &loaded->tenant : nullptr;
}

void OrganizationDetailViewModel::onStateChanged()
{
    if (!m_bloc)
        return;
    // Rows are replaced only by a loaded detail, so the member list survives the loading, success
    // and error states in between.
    if (const TenantEntity *t = tenant()) {
        // Set first, so that rows built from the new records already know whether their role is a
        // menu.
        m_members->setManage(orgControls(t->myRole, t->kybStatus).manage);
        m_members->setRecords({t->members.begin(), t->members.end()});
        m_members->relabel();
    }
    emit changed();
    const TenantState &state = m_bloc->state();
    // These three states act once, when they arrive. A success gives a normal notice, an error a
    // red one, and a ready verification opens the launcher at once.
    if (const auto *success = std::get_if<TenantActionSuccess>(&state))
        emit notice(resolved(success->message), false);
    else if (const auto *error = std::get_if<TenantError>(&state))
        emit notice(resolved(error->message), true);
    else if (const auto *ready = std::get_if<TenantKybSdkReady>(&state))
        launch(ready->url, ready->tenantId);
}

// Takes both strings by value: the caller passes fields of the current state, which is replaced
// while the launcher is open.
void OrganizationDetailViewModel::launch(QString url, QString tenantId)
{
    // As in the list's open(), everything is passed as a parameter so that it lives in the
    // coroutine frame and not in the temporary lambda.
    auto run = [](QPointer<OrganizationDetailViewModel> self, KycLauncherPlatform *launcher,
                  QString url, QString tenantId) -> QCoro::Task<> {
        const KycLaunchResult result = co_await launcher->launch(std::move(url));
        // A launch that ends after the screen closed changes nothing.
        if (!self || !self->m_bloc)
            co_return;
        // A platform that cannot run the check gives a neutral notice, and neither a completion
        // nor a reload is sent.
        if (result.notAvailable) {
            emit self->notice(kNotAvailable, false);
            co_return;
        }
        if (result.completed)
            self->m_bloc->add(TenantKybSdkCompleted{tenantId});
        // Also sent after a launch that did not complete, so the ready state gives way to the
        // detail again.
        self->m_bloc->add(TenantDetailRequested{tenantId});
    };
    runDetached(run(QPointer<OrganizationDetailViewModel>(this), m_launcher, std::move(url),
                    std::move(tenantId)),
                QStringLiteral("[OrganizationDetail] verification"));
}

bool OrganizationDetailViewModel::loading() const
{
    // False without a bloc, so the screen does not wait for a load that nobody started.
    return m_bloc && std::holds_alternative<TenantLoading>(m_bloc->state());
}

bool OrganizationDetailViewModel::loaded() const
{
    return tenant() != nullptr;
}

QString OrganizationDetailViewModel::name() const
{
    return tenant() ? tenant()->name : QString();
}

QString OrganizationDetailViewModel::description() const
{
    return tenant() ? tenant()->description.value_or(QString()) : QString();
}

QString OrganizationDetailViewModel::roleLabel() const
{
    const TenantEntity *t = tenant();
    // Two things can be missing, the detail and this user's role in it; either one gives an empty
    // label.
    return t && t->myRole ? tenantRoleLabel(texts(), *t->myRole) : QString();
}

QString OrganizationDetailViewModel::kybLabel() const
{
    // Until a detail is loaded the status reads as None, and label, tone, description and icon use
    // the same fallback so that they agree.
    return kybDetailLabel(texts(), tenant() ? tenant()->kybStatus : KybStatus::None);
}

int OrganizationDetailViewModel::kybTone() const
{
    return int(detailTone(tenant() ? tenant()->kybStatus : KybStatus::None));
}

QString OrganizationDetailViewModel::kybDescription() const
{
    return kybDetailDescription(texts(), tenant() ? tenant()->kybStatus : KybStatus::None);
}

QString OrganizationDetailViewModel::kybIcon() const
{
    // The qualifier is needed: inside the class a plain kybIcon would find this method, which
    // takes no argument.
    return orvel::kybIcon(tenant() ? tenant()->kybStatus : KybStatus::None);
}

bool OrganizationDetailViewModel::canManage() const
{
    const TenantEntity *t = tenant();
    // Worked out from the loaded detail on each read, so it is false while a reload is running and
    // the controls are withheld until the role is known.
    return t && orgControls(t->myRole, t->kybStatus).manage;
}

bool OrganizationDetailViewModel::canStartKyb() const
{
    const TenantEntity *t = tenant();
    return t && orgControls(t->myRole, t->kybStatus).startKyb;
}

bool OrganizationDetailViewModel::hasWebsite() const
{
    // Tests whether the field is present, not whether it has text: a website that is set but empty
    // still counts.
    return tenant() && tenant()->website;
}

bool OrganizationDetailViewModel::hasEmail() const
{
    return tenant() && tenant()->email;
}

bool OrganizationDetailViewModel::hasPhone() const
{
    return tenant() && tenant()->phone;
}

bool OrganizationDetailViewModel::contactsShown() const
{
    // One present contact is enough to show the section; the address is not counted.
    return hasWebsite() || hasEmail() || hasPhone();
}

QString OrganizationDetailViewModel::website() const
{
    return tenant() ? tenant()->website.value_or(QString()) : QString();
}

QString OrganizationDetailViewModel::email() const
{
    return tenant() ? tenant()->email.value_or(QString()) : QString();
}

QString OrganizationDetailViewModel::phone() const
{
    return tenant() ? tenant()->phone.value_or(QString()) : QString();
}

QString OrganizationDetailViewModel::address() const
{
    return tenant() ? tenant()->address.value_or(QString()) : QString();
}

QString OrganizationDetailViewModel::membersTitle() const
{
    // The count goes through the translation so that each language can form its own plural; it is
    // 0 until a detail is loaded.
    return texts().groupMembers(tenant() ? int(tenant()->members.size()) : 0);
}

QStringList OrganizationDetailViewModel::offeredRoleLabels() const
{
    QStringList out;
    // Built from kOffered, so position i in this list is the role that offeredRole(i) gives back.
    for (const TenantRole role : kOffered)
        out << tenantRoleLabel(texts(), role);
    return out;
}

void OrganizationDetailViewModel::changeRole(const QString &key, int offered)
{
    // A position outside the offered roles is ignored without a notice. For example, 1 means
    // operator and 3 sends nothing.
    const auto role = offeredRole(offered);
    if (m_bloc && role)
        m_bloc->add(TenantMemberRoleChanged{m_tenantId, key, *role});
}

void OrganizationDetailViewModel::removeMember(const QString &key)
{
    // No question is asked here: the screen gets its wording from removeConfirmText() and calls
    // this after the answer.
    if (m_bloc)
        m_bloc->add(TenantMemberRemoved{m_tenantId, key});
}

QString OrganizationDetailViewModel::removeConfirmText(const QString &key) const
{
    // Searches by the same key that the rows expose. An empty result means the member is no longer
    // in the loaded detail, or that none is loaded.
    if (const TenantEntity *t = tenant()) {
        for (const TenantMemberEntity &m : t->members) {
            if (memberKey(m) == key)
                return texts().removeMemberConfirm(memberDisplayName(m));
        }
    }
    return QString();
}

bool OrganizationDetailViewModel::invite(const QString &typed, int offered)
{
    const std::optional<QString> address = inviteAddress(typed);
    const auto role = offeredRole(offered);
    // Address, role and bloc must all be there before the event is sent, so a false result means
    // nothing left this screen.
    if (!address || !role || !m_bloc)
        return false;
    m_bloc->add(TenantMemberInvited{m_tenantId, *address, *role});
    return true;
}

bool OrganizationDetailViewModel::save(const QString &name, const QString &email,
                                       const QString &website, const QString &legalAddress)
{
    const std::optional<Json> fields = orgFields(name, email, website, legalAddress);
    if (!fields || !m_bloc)
        return false;
    // Same input rules as creating, but aimed at this screen's organisation; the bloc reloads the
    // detail after a success.
    m_bloc->add(TenantUpdateSubmitted{m_tenantId, *fields});
    return true;
}

void OrganizationDetailViewModel::callMember(const QString &key)
{
    const TenantEntity *t = tenant();
    // A call needs the member's record and not just the key, so it cannot start while the detail
    // is reloading.
    if (!t || !m_callFlow)
        return;
    for (const TenantMemberEntity &m : t->members) {
        if (memberKey(m) == key) {
            // The flow builds its own strings from the record before it first waits, so a reload
            // that replaces the list does not disturb the call.
            m_callFlow->call(m);
            return;
        }
    }
}

void OrganizationDetailViewModel::startKyb()
{
    // Only asks for the verification address. The launch follows when the ready state reaches
    // onStateChanged().
    if (m_bloc)
        m_bloc->add(TenantKybStartRequested{m_tenantId});
}

// --- invitation ------------------------------------------------------------------------------

InviteViewModel::InviteViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_bloc(deps.bloc), m_go(std::move(deps.go)), m_token(std::move(deps.token))
{
    // Nothing is requested on opening; the invitation is only touched when the user accepts.
    if (m_bloc)
        connect(m_bloc, &TenantBloc::stateChanged, this, &InviteViewModel::onStateChanged);
}

InviteViewModel::~InviteViewModel() = default;

bool InviteViewModel::busy() const
{
    return m_bloc && std::holds_alternative<TenantLoading>(m_bloc->state());
}

void InviteViewModel::accept()
{
    // Stops a second tap from sending the same token twice while the first request is loading.
    if (!m_bloc || busy())
        return;
    // Set before the event goes out. The bloc is shared, so a loaded list alone does not prove
    // that this screen accepted anything.
    m_accepted = true;
    m_bloc->add(TenantInviteAccepted{m_token});
}

void InviteViewModel::reject()
{
    // Rejecting only leaves the screen; no event is sent, so the service is not told.
    if (m_go)
        m_go(QStringLiteral("/dashboard/assistant"));
}

void InviteViewModel::onStateChanged()
{
    // Emitted on each state, since busy() depends on whether the bloc is loading.
    emit changed();
    if (!m_bloc)
        return;
    const TenantState &state = m_bloc->state();
    // Accepting ends with the reloaded list, so this state marks success and moves on to the
    // organisations. If the accept or the reload fails, the error branch shows a notice and the
    // user stays here.
    if (std::holds_alternative<TenantsLoaded>(state) && m_accepted && m_go)
        m_go(QStringLiteral("/dashboard/organization"));
    else if (const auto *error = std::get_if<TenantError>(&state))
        emit notice(resolved(error->message), true);
}

} // namespace orvel
