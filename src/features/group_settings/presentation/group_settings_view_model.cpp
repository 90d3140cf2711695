/*
 * Serves the group settings page from the messenger's state: getters look the group up at each
 * read, and changes leave as events whose result is not awaited. onState() follows each state or
 * language change, rebuilds the member rows and emits changed(). A new picture takes a longer way:
 * it is encoded, uploaded by a coroutine, and its address is then sent as an event. Without a
 * messenger the getters give defaults and send() does nothing.
 */
#include "features/group_settings/presentation/group_settings_view_model.h"

#include "core/api/api_exception.h"
#include "core/services/picture_jpeg.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QBuffer>
#include <QImageReader>

namespace orvel {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

QString roleLabel(const QString &role)
{
    if (role == group_role::kOwner)
        return texts().groupRoleOwner();
    if (role == group_role::kAdmin)
        return texts().groupRoleAdmin();
    if (role == group_role::kMember)
        return texts().groupRoleMember();
    // A role outside the three known ones is shown by its raw name instead of a blank label.
    return role;
}

} // namespace

QByteArray groupPictureJpeg(const QImage &image)
{
    // The empty result tells uploadPicture() that there is nothing to send.
    if (image.isNull())
        return {};
    // Pictures are only ever made smaller, with their proportions kept: 2048 by 1024 becomes 512
    // by 256, while 300 by 200 stays as it is.
    const QImage fitted = image.width() > 512 || image.height() > 512
                              ? image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the picture is brought to plain RGB before it is written, at
    // quality 80.
    fitted.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 80);
    return out;
}

GroupSettingsViewModel::GroupSettingsViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_members(new GroupMembersModel(this))
{
    if (m_deps.messenger)
        connect(m_deps.messenger, &MessengerStatePort::stateChanged, this,
                &GroupSettingsViewModel::onState);
    // The rows hold role labels already translated, so a change of language has to rebuild them.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &GroupSettingsViewModel::onState);
    // Shows the members the state may already hold, before the list is requested below.
    onState();
    send(LoadGroupMembers{m_deps.conversationId});
}

const ConversationEntity *GroupSettingsViewModel::group() const
{
    if (!m_deps.messenger)
        return nullptr;
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        // The pointer leads into the state's own list. Use it within the current call and do not
        // keep it across a state change or an await.
        if (c.id == m_deps.conversationId)
            return &c;
    }
    return nullptr;
}

void GroupSettingsViewModel::onState()
{
    const QString viewer = viewerRole();
    const std::optional<QString> me =
        m_deps.messenger ? m_deps.messenger->state().currentUserId : std::nullopt;
    std::vector<GroupMemberRow> rows;
    if (m_deps.messenger) {
        // A group whose members are not in the state yet gives an empty list, and so no rows.
        for (const GroupMemberEntity &m :
             m_deps.messenger->state().groupMembers.value(m_deps.conversationId)) {
            // Which actions a row offers depends on the viewer's role, the member's role and
            // whether the row is the viewer's own. While the current user is unknown, no row
            // counts as own.
            rows.push_back({m, memberActions(viewer, m.role, me && m.userId == *me),
                            roleLabel(m.role)});
        }
    }
    m_members->setRecords(std::move(rows));
    if (m_awaitedAvatar) {
        const ConversationEntity *g = group();
        if (g && g->avatarUrl == m_awaitedAvatar) {
            // Cleared before the notice, so that later state changes carrying the same address do
            // not announce it again.
            m_awaitedAvatar.reset();
            emit notice(texts().groupAvatarUpdated(), false);
        }
    }
    // Comes after setRecords(), because memberCount() reads the number of rows from the model.
    emit changed();
}

void GroupSettingsViewModel::send(MessengerEvent event)
{
    if (m_deps.messenger)
        m_deps.messenger->add(std::move(event));
}

QString GroupSettingsViewModel::name() const
{
    const ConversationEntity *g = group();
    return g ? g->name.value_or(QString()) : QString();
}

QString GroupSettingsViewModel::description() const
{
    const ConversationEntity *g = group();
    return g ? g->description.value_or(QString()) : QString();
}

QString GroupSettingsViewModel::avatarUrl() const
{
    const ConversationEntity *g = group();
    return g ? webAddressOrEmpty(g->avatarUrl) : QString();
}

QString GroupSettingsViewModel::viewerRole() const
{
    const ConversationEntity *g = group();
    // An unknown group or a missing role counts as an ordinary member, so nothing privileged opens
    // before the record is there.
    return g && g->myRole ? *g->myRole : group_role::kMember.toString();
}

bool GroupSettingsViewModel::privileged() const
{
    return isPrivilegedRole(viewerRole());
}

bool GroupSettingsViewModel::isOwner() const
{
    return viewerRole() == group_role::kOwner;
}

bool GroupSettingsViewModel::muted() const
{
    const ConversationEntity *g = group();
    return g && g->isMuted;
}

bool GroupSettingsViewModel::slowMode() const
{
    const ConversationEntity *g = group();
    return g && g->slowMode;
}

bool GroupSettingsViewModel::topicsEnabled() const
{
    const ConversationEntity *g = group();
    return g && g->topicsEnabled;
}

QString GroupSettingsViewModel::autoDeleteText() const
{
    const ConversationEntity *g = group();
    // 0 is what the off choice sends: it reads as off too.
    if (!g || !g->autoDeleteDays || *g->autoDeleteDays == 0)
        return texts().messengerAutoDeleteOff();
    return texts().messengerAutoDeleteDays(int(*g->autoDeleteDays));
}

int GroupSettingsViewModel::memberCount() const
{
    // Counts the loaded rows, so it is 0 until the members have arrived.
    return m_members->rowCount();
}

QString GroupSettingsViewModel::pictureSheetTitle() const
{
    // The language is told from the camera label: if it contains this word the title is Russian,
    // otherwise English. Rewording that label can therefore switch the title.
    return texts().groupCamera().contains(QStringLiteral("Камера")) ? QStringLiteral("Фото профиля")
                                                                    : QStringLiteral("Profile Photo");
}

void GroupSettingsViewModel::saveName(const QString &text, const QString &openedWith)
{
    const QString name = text.trimmed();
    // The comparison uses the trimmed text: opened with "Team" and left as " Team ", nothing is
    // sent.
    if (name.isEmpty() || name == openedWith)
        return;
    // The optional fields are name, picture address and description, in that order; each caller
    // fills one and passes nullopt for the others.
    send(UpdateGroupInfo{m_deps.conversationId, name, std::nullopt, std::nullopt});
}

void GroupSettingsViewModel::saveDescription(const QString &text)
{
    // An empty text is sent as well, which is how a description is cleared.
    send(UpdateGroupInfo{m_deps.conversationId, std::nullopt, std::nullopt, text.trimmed()});
}

void GroupSettingsViewModel::setMuted(bool muted)
{
    if (muted)
        send(MuteConversation{m_deps.conversationId});
    else
        send(UnmuteConversation{m_deps.conversationId});
}

void GroupSettingsViewModel::setSlowMode(bool on)
{
    // The same pattern as for the group info, here in the order slow mode, topics, days until
    // deletion.
    send(UpdateGroupSettings{m_deps.conversationId, on, std::nullopt, std::nullopt});
}

void GroupSettingsViewModel::setTopicsEnabled(bool on)
{
    send(UpdateGroupSettings{m_deps.conversationId, std::nullopt, on, std::nullopt});
}

void GroupSettingsViewModel::setAutoDeleteDays(int days)
{
    send(UpdateGroupSettings{m_deps.conversationId, std::nullopt, std::nullopt, qint64(days)});
}

void GroupSettingsViewModel::leave()
{
    // The event is handed over before the navigation, since the page may not outlive the change of
    // location. The result is not awaited.
    send(LeaveGroup{m_deps.conversationId});
    if (m_deps.go)
        m_deps.go(QStringLiteral("/dashboard/messenger"));
}

void GroupSettingsViewModel::deleteGroup()
{
    // Checked here as well as through the isOwner property, because QML can call this method at
    // any time.
    if (!isOwner())
        return;
    send(DeleteGroup{m_deps.conversationId});
    if (m_deps.go)
        m_deps.go(QStringLiteral("/dashboard/messenger"));
}

void GroupSettingsViewModel::openSharedMedia()
{
    if (m_deps.openSharedMedia)
        m_deps.openSharedMedia(m_deps.conversationId);
}

void GroupSettingsViewModel::openAddMembers()
{
    // The id becomes part of a path, so one that cannot stand as a single segment opens nothing.
    if (!privileged() || !m_deps.push || !isSafePathSegment(m_deps.conversationId))
        return;
    m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(m_deps.conversationId) +
                QStringLiteral("/add-members"));
}

void GroupSettingsViewModel::openMember(const QString &userId)
{
    const std::optional<QString> me =
        m_deps.messenger ? m_deps.messenger->state().currentUserId : std::nullopt;
    // The viewer's own row leads nowhere; with an unknown current user this test is skipped and
    // the other two still apply.
    if ((me && *me == userId) || !isSafePathSegment(userId) || !m_deps.push)
        return;
    m_deps.push(QStringLiteral("/dashboard/user/") + pathSegment(userId));
}

void GroupSettingsViewModel::changeRole(const QString &userId, const QString &role)
{
    // Ownership cannot be handed over this way: only administrator and member pass.
    if (role != group_role::kAdmin && role != group_role::kMember)
        return;
    send(ChangeGroupRole{m_deps.conversationId, userId, role});
}

void GroupSettingsViewModel::removeMember(const QString &userId)
{
    send(RemoveGroupMember{m_deps.conversationId, userId});
}

void GroupSettingsViewModel::uploadPictureFile(const QUrl &file)
{
    // Tested before the file is read, so an ordinary member causes no decoding work.
    if (!privileged())
        return;
    runDetached(uploadFile(file), QStringLiteral("[GroupSettings] picture file"));
}

QCoro::Task<> GroupSettingsViewModel::uploadFile(QUrl file)
{
    QPointer<GroupSettingsViewModel> self(this);
    std::optional<QByteArray> jpeg;
    // An address that is not a local file leaves jpeg empty and ends in the same notice as an
    // unreadable picture.
    if (file.isLocalFile())
        jpeg = co_await pictureJpegFromFile(file.toLocalFile());
    if (!self)
        co_return;
    // A picture that cannot be read (a format without its reader, a broken file) is said so,
    // not dropped in silence.
    if (!jpeg) {
        emit notice(Localization::instance().current().pictureUnreadable(), true);
        co_return;
    }
    co_await upload(*jpeg);
}

void GroupSettingsViewModel::uploadPicture(const QImage &image)
{
    const QByteArray jpeg = groupPictureJpeg(image);
    // The image comes from the caller already decoded, so an empty result ends quietly here, with
    // no notice.
    if (jpeg.isEmpty() || !privileged())
        return;
    runDetached(upload(jpeg), QStringLiteral("[GroupSettings] picture"));
}

// The bytes are taken by value: the coroutine runs detached and must not depend on the caller's
// array.
QCoro::Task<> GroupSettingsViewModel::upload(QByteArray jpeg)
{
    if (!m_deps.upload)
        co_return;
    QPointer<GroupSettingsViewModel> self(this);
    m_uploading = true;
    emit uploadingChanged();
    MultipartForm form;
    form.addFile(QStringLiteral("file"), QStringLiteral("group_avatar.jpg"), jpeg, "image/jpeg");
    std::optional<QString> failure;
    std::optional<QString> address;
    try {
        const Json answer = co_await m_deps.upload(std::move(form));
        // A malformed answer is thrown into the handler below, so afterwards either address or
        // failure is set, and not both.
        if (!answer.is_object() || !answer.contains("fileUrl") || !answer["fileUrl"].is_string())
            throw JsonFormatError("upload answer.fileUrl: expected a text");
        address = toQString(answer["fileUrl"].get<std::string>());
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (address) {
        // Confirmed once the group's record carries the new address, not when merely asked.
        m_awaitedAvatar = address;
        // The awaited address has to be stored before this event goes out: should the state change
        // during the call, onState() must already find it.
        send(UpdateGroupInfo{m_deps.conversationId, std::nullopt, address, std::nullopt});
    } else {
        emit notice(texts().errorWithMessage(failure.value_or(QString())), true);
    }
    // The flag covers the transfer only. The wait for the group's record goes on in
    // m_awaitedAvatar after it has dropped.
    m_uploading = false;
    emit uploadingChanged();
}

} // namespace orvel
