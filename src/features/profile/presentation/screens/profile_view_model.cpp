/*
 * Serves the profile page with values worked out on each read from the bloc's current state, so no
 * user data is copied here; a state or language change emits one signal and the page reads again.
 * Nickname and avatar changes run as detached coroutines that hold the busy flag during the
 * request, then ask the bloc to reload and report through a notice. After a wait they check that
 * the view model still exists before they touch its members. Gallery files and camera photos meet
 * in one upload step.
 */
#include "profile_view_model.h"

#include "core/api/api_exception.h"
#include "core/api/error_texts.h"
#include "core/utils/countries.h"
#include "core/utils/run_detached.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/presentation/profile_bloc.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "profile_format.h"
#include "core/services/picture_jpeg.h"
#include "core/utils/clock.h"
#include "qml/camera_photo_session.h"

#include <QFile>

#include <QImageReader>

namespace orvel {

using namespace profile_format;

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

QString languageCode()
{
    // Keeps the part before the first underscore: "de_AT" gives "de".
    return Localization::instance().localeName().section(u'_', 0, 0);
}

// The failure's text form, as the error snack bar shows it.
QString failureText(std::exception_ptr error)
{
    try {
        // Rethrowing is how a stored exception's type is found. Handlers are tried in order, so
        // the API failure's own text is chosen before the general what() text.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// m_deps is declared before m_bloc, so it is filled by the time m_bloc reads from it. m_bloc is a
// QPointer and turns null if the bloc is destroyed, which the getters rely on.
ProfileViewModel::ProfileViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_bloc(m_deps.bloc)
{
    if (m_bloc)
        connect(m_bloc, &ProfileBloc::stateChanged, this, &ProfileViewModel::changed);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ProfileViewModel::changed);
    // Comes after the connections, so that a state change made by this very request is not missed.
    refresh();
}

ProfileViewModel::~ProfileViewModel() = default;

const UserEntity *ProfileViewModel::user() const
{
    // The pointer is borrowed from the bloc: use it at once and do not keep it across a wait or a
    // state change.
    return m_bloc ? m_bloc->user() : nullptr;
}

ProfileViewModel::Body ProfileViewModel::body() const
{
    if (!m_bloc)
        return Error;
    const ProfileState &s = m_bloc->state();
    if (std::holds_alternative<ProfileLoaded>(s))
        return Loaded;
    if (std::holds_alternative<ProfileLoading>(s))
        return Loading;
    // An error state and any state not named above end up here, so the page has something to draw.
    return Error;
}

QString ProfileViewModel::errorText() const
{
    if (m_bloc) {
        // Only an error state carries a message of its own; a missing bloc or another state gets
        // the general load text below.
        if (const auto *error = std::get_if<ProfileError>(&m_bloc->state()))
            return resolveErrorMessage(texts(), error->message);
    }
    return texts().loadError();
}

bool ProfileViewModel::emailBannerShown() const
{
    return user() && !user()->emailVerified;
}

QString ProfileViewModel::fullName() const
{
    return user() ? profile_format::fullName(*user()) : QString();
}

QString ProfileViewModel::initials() const
{
    return user() ? profile_format::initials(*user()) : QString();
}

QString ProfileViewModel::email() const
{
    return user() ? user()->email : QString();
}

QString ProfileViewModel::headerUsername() const
{
    return user() && user()->username ? u'@' + *user()->username : QString();
}

QString ProfileViewModel::statusLine() const
{
    return user() ? user()->status.value_or(QString()) : QString();
}

QString ProfileViewModel::badgeLabel() const
{
    // Without a user the badge reads as unverified. badgeRole makes the same choice, so label and
    // colour agree.
    switch (user() ? user()->kycStatus : KycStatus::unverified) {
    case KycStatus::pending:
        return texts().kycPending();
    case KycStatus::verified:
        return texts().kycVerified();
    case KycStatus::rejected:
        return texts().kycRejected();
    case KycStatus::unverified:
        break;
    }
    return texts().kycUnverified();
}

QString ProfileViewModel::badgeRole() const
{
    switch (user() ? user()->kycStatus : KycStatus::unverified) {
    case KycStatus::pending:
        return QStringLiteral("warning");
    case KycStatus::verified:
        return QStringLiteral("primary");
    case KycStatus::rejected:
        return QStringLiteral("error");
    case KycStatus::unverified:
        break;
    }
    return QStringLiteral("textSecondary");
}

bool ProfileViewModel::badgePulsing() const
{
    return user() && user()->kycStatus == KycStatus::verified;
}

QString ProfileViewModel::colourKey() const
{
    if (!user())
        return QString();
    // Only the first name or the e-mail counts, so a changed last name leaves the key as it was.
    return user()->firstName && !user()->firstName->isEmpty() ? *user()->firstName
                                                              : user()->email;
}

QString ProfileViewModel::avatarSource() const
{
    if (!user() || !user()->avatarUrl || user()->avatarUrl->isEmpty())
        return QString();
    // The image view keeps pictures by address in memory; a new mark makes it fetch anew.
    QUrl url(*user()->avatarUrl);
    // After two replacements the address ends in "#v2". A fragment is not sent to the server, so
    // the request itself stays the same while the address text differs.
    url.setFragment(QStringLiteral("v%1").arg(m_avatarRevision));
    return url.toString();
}

QString ProfileViewModel::profileAddress() const
{
    return user() ? profile_format::profileAddress(user()->id) : QString();
}

QString ProfileViewModel::qrUsername() const
{
    return user() && user()->username && !user()->username->isEmpty()
               ? u'@' + *user()->username
               : QString();
}

bool ProfileViewModel::aiTwinOn() const
{
    return user() && user()->aiTwinEnabled;
}

QString ProfileViewModel::nicknameValue() const
{
    // An empty username counts as present and shows as a lone "@"; only an absent one gives the
    // not-set text.
    return user() && user()->username ? u'@' + *user()->username : texts().profileNotSet();
}

QString ProfileViewModel::phoneValue() const
{
    return user() && user()->phone ? *user()->phone : texts().notSpecified();
}

QString ProfileViewModel::countryValue() const
{
    if (!user() || !user()->country || user()->country->isEmpty())
        return texts().notSpecifiedFemale();
    // A country for which no name is found gives an empty line, not the not-specified text.
    return countryName(user()->country, languageCode()).value_or(QString());
}

QString ProfileViewModel::birthDateValue() const
{
    const auto shown = user() ? birthDateShown(user()->dateOfBirth) : std::nullopt;
    return shown ? *shown : texts().notSpecifiedFemale();
}

QString ProfileViewModel::currentUsername() const
{
    return user() ? user()->username.value_or(QString()) : QString();
}

void ProfileViewModel::refresh()
{
    if (m_bloc)
        m_bloc->add(ProfileLoadRequested{});
}

void ProfileViewModel::openVerifyEmail()
{
    if (user() && m_deps.push)
        m_deps.push(QStringLiteral("/dashboard/profile/verify-email"),
                    QVariantMap{{QStringLiteral("email"), user()->email}});
}

void ProfileViewModel::openEntry(const QString &entry)
{
    static const QHash<QString, QString> routes{
        {QStringLiteral("edit"), QStringLiteral("/dashboard/profile/edit")},
        {QStringLiteral("sections"), QStringLiteral("/dashboard/profile/sections")},
        {QStringLiteral("notes"), QStringLiteral("/dashboard/notes")},
        {QStringLiteral("ai-twin"), QStringLiteral("/dashboard/profile/ai-twin")},
    };
    // An entry outside the table is ignored, so the page cannot navigate to an arbitrary location
    // through this call.
    if (routes.contains(entry) && m_deps.push)
        m_deps.push(routes.value(entry), QVariant());
}

void ProfileViewModel::shareProfile()
{
    if (user() && m_deps.share)
        m_deps.share(texts().profileAddMeShare(user()->id));
}

void ProfileViewModel::openScanner()
{
    if (m_deps.openScanner)
        m_deps.openScanner();
}

void ProfileViewModel::setBusy(bool busy)
{
    // The signal goes out only on a real change, so setting the same value twice does not wake the
    // bindings.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ProfileViewModel::submitNickname(const QString &text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || !m_deps.remote)
        return;
    runDetached(changeNickname(name), QStringLiteral("[Profile] nickname"));
}

// The name is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the caller has returned.
QCoro::Task<> ProfileViewModel::changeNickname(QString name)
{
    // The page can be closed during the request. This pointer lives in the coroutine's frame and
    // turns null when the view model is destroyed.
    QPointer<ProfileViewModel> self(this);
    ProfileRemoteDataSource *remote = m_deps.remote;
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await remote->changeUsername(name);
    } catch (...) {
        // The failure is stored and dealt with later, so that success and failure both pass the
        // existence check before any member is used.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the outcome is looked at, so a failed request does not leave the page busy.
    setBusy(false);
    if (failure) {
        emit notice(texts().errorWithMessage(failureText(failure)), true);
        co_return;
    }
    refresh();
    emit notice(texts().profileNicknameUpdated(), false);
}

void ProfileViewModel::uploadAvatarFile(const QUrl &file)
{
    if (!m_deps.remote)
        return;
    runDetached(replaceAvatarFromFile(file), QStringLiteral("[Profile] avatar file"));
}

QCoro::Task<> ProfileViewModel::replaceAvatarFromFile(QUrl file)
{
    QPointer<ProfileViewModel> self(this);
    // Only a file on this computer; read and scaled on a worker thread.
    std::optional<QByteArray> jpeg;
    // An address that is not a local file leaves jpeg empty, which replaceAvatar reports as an
    // unreadable picture.
    if (file.isLocalFile())
        jpeg = co_await pictureJpegFromFile(file.toLocalFile());
    if (self)
        co_await replaceAvatar(std::move(jpeg));
}

void ProfileViewModel::takePhoto()
{
    // One camera session at a time: a second call while one is open does nothing.
    if (m_camera || !m_deps.remote)
        return;
    // Being a child of this object, the session is destroyed with it if the page closes first.
    m_camera = new CameraPhotoSession(m_deps.clock ? *m_deps.clock : Clock::instance(), this);
    connect(m_camera, &CameraPhotoSession::photoTaken, this, [this](const QString &path) {
        runDetached(replaceAvatarFromPhoto(path), QStringLiteral("[Profile] avatar photo"));
    });
    connect(m_camera, &CameraPhotoSession::finished, this, &ProfileViewModel::endCamera);
    // Announced before the start, so the page can bind to the session before it begins to work.
    emit cameraChanged();
    m_camera->start();
}

void ProfileViewModel::endCamera()
{
    // A repeated finished signal finds the pointer already null and stops here, so the session is
    // not released twice.
    if (!m_camera)
        return;
    // Its signal may still be on the stack.
    std::exchange(m_camera, nullptr)->deleteLater();
    emit cameraChanged();
}

QCoro::Task<> ProfileViewModel::replaceAvatarFromPhoto(QString path)
{
    QPointer<ProfileViewModel> self(this);
    std::optional<QByteArray> jpeg = co_await pictureJpegFromFile(path);
    // The photo was the camera page's own file: it goes once read.
    QFile::remove(path);
    // Checked only after the removal, so the photo's file goes even when the page was closed
    // during the read.
    if (self)
        co_await replaceAvatar(std::move(jpeg));
}

QCoro::Task<> ProfileViewModel::replaceAvatar(std::optional<QByteArray> jpeg)
{
    // Returns before the busy flag is set, so there is nothing to undo on this path.
    if (!jpeg) {
        emit notice(texts().pictureUnreadable(), true);
        co_return;
    }
    QPointer<ProfileViewModel> self(this);
    ProfileRemoteDataSource *remote = m_deps.remote;
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await remote->uploadAvatar(*jpeg);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure) {
        emit notice(texts().errorWithMessage(failureText(failure)), true);
        co_return;
    }
    // The new picture may be served at the old address: drop the stored copy and move the
    // in-memory mark on.
    QString oldUrl;
    // Read before the refresh below, which may put the new profile in the cache and so lose the
    // old address. With no cached profile the eviction is skipped, but the revision still moves
    // on.
    if (m_deps.cachedProfile) {
        if (const std::optional<Json> cached = m_deps.cachedProfile())
            oldUrl = stringAt(*cached, "avatarUrl").value_or(QString());
    }
    if (!oldUrl.isEmpty() && m_deps.evictImage)
        m_deps.evictImage(oldUrl);
    ++m_avatarRevision;
    refresh();
    // The revision is not part of the bloc's state. Its change has to be announced here, or an
    // unchanged profile address could leave the old picture on the page.
    emit changed();
    emit notice(texts().profileAvatarUpdated(), false);
}

} // namespace orvel
