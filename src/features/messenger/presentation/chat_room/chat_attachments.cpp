/*
 * Collects files for a chat room, uploads them one after another and hands each finished one to
 * the sink as a message; contact cards go to the same sink, while polls are posted to the server.
 * Pickers, camera and shared items feed one staged list, which sendStaged empties into a Batch.
 * The Batch copies what it needs from the room and holds a pointer that turns null when the room
 * is destroyed, so uploads can outlive it. Coroutines therefore check the room again after each
 * wait before they touch its state or emit signals.
 */
#include "chat_attachments.h"

#include "qml/camera_photo_session.h"
#include "chat_composer.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/utils/clock.h"
#include "core/utils/file_names.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcAttach, "orvel.chatroom.attach")

const QStringList kImageExt{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                            QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                            QStringLiteral("heif"), QStringLiteral("bmp")};
const QStringList kVideoExt{QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"),
                            QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("3gp")};

// A name without a dot is taken whole, so "png" alone yields "png"; "clip.final.MOV" yields "mov".
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// With no slash lastIndexOf gives -1, so mid starts at 0 and the whole path comes back.
QString afterLastSlash(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Builds a single filter entry holding all patterns, so pictures and videos show together instead
// of as separate choices in the dialog.
QStringList mediaFilters()
{
    QStringList patterns;
    for (const QString &e : kImageExt + kVideoExt)
        patterns << QStringLiteral("*.") + e;
    return {Localization::instance().current().chatPhotoVideo() + QStringLiteral(" (") +
            patterns.join(u' ') + u')'};
}

} // namespace

// A running batch: what it needs after the room is gone, and the room while it stands.
struct ChatAttachments::Batch
{
    // Copied from the room's Deps, since the room and its m_deps may be destroyed while a file is
    // still going up.
    std::function<void(MessengerEvent)> sink;
    Upload upload;
    QString conversationId;
    std::optional<QString> topicId;
    QString primaryBase;
    std::function<void(const QString &url, const QString &path)> keepLocalCopy;
    QPointer<ChatAttachments> view;
    // The reply of a batch whose room closed before its first file went out.
    std::optional<QString> replyToId;
    // The pointer is null once the room object is destroyed; a room that still exists can also
    // count as closed through Deps::isOpen.
    bool viewOpen() const { return view && view->open(); }
};

ChatAttachments::ChatAttachments(Deps deps, ChatComposer &composer, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_composer(&composer)
{
    // Sink and state are called without a check later on. The other callbacks may be left unset,
    // and their users test for that.
    Q_ASSERT(m_deps.sink && m_deps.state);
}

// Cancels nothing: a running batch owns its token, sink and uploader, and sees its view pointer
// turn null.
ChatAttachments::~ChatAttachments() = default;

// ---- Rules -----------------------------------------------------------------------------------

std::optional<QString> ChatAttachments::kindByName(const QString &name)
{
    // Goes by the name alone and never opens the file. The comparison is in lower case, so "A.JPG"
    // is an image, while "notes.pdf" has no kind and leaves the type to the upload's answer.
    const QString ext = extensionOf(name);
    if (kImageExt.contains(ext))
        return QStringLiteral("image");
    if (kVideoExt.contains(ext))
        return QStringLiteral("video");
    return std::nullopt;
}

QString ChatAttachments::onPrimaryHost(const QString &fileUrl, const QString &primaryBase)
{
    const QUrl primary(primaryBase);
    if (primaryBase.isEmpty() || !primary.isValid() || fileUrl.startsWith(primaryBase))
        return fileUrl;
    const QUrl url(fileUrl);
    if (!url.isValid() || url.host().isEmpty())
        return fileUrl;
    const QString own = url.scheme() + QStringLiteral("://") + url.host();
    // QUrl gives the scheme and host in lower case while the address may be written otherwise,
    // hence the search without regard to case. If the text is not found, the address is returned
    // as it came.
    const qsizetype at = fileUrl.indexOf(own, 0, Qt::CaseInsensitive);
    if (at < 0)
        return fileUrl;
    QString out = fileUrl;
    return out.replace(at, own.size(), primary.scheme() + QStringLiteral("://") + primary.host());
}

QString ChatAttachments::tileName(const QString &name)
{
    // Without the direction controls, as the sent bubble shows it: "photo<RLO>gnp.exe" must
    // not read as a picture.
    const QString shown = withoutBidiControls(name);
    // Ten units still fit whole, such as "beach1.jpg"; from eleven on the name is cut to 8 units
    // and the ellipsis.
    return shown.size() > 10 ? ChatComposer::cut(shown, 8, QStringLiteral("…")) : shown;
}

// The card is the "[CONTACT]" tag followed directly by a JSON object. A missing or empty name
// becomes the general word for a user, a missing id becomes JSON null and a missing avatar an
// empty string.
QString ChatAttachments::contactCardContent(const ConversationEntity &c)
{
    const QString shown = c.otherUserName.value_or(QString()).isEmpty()
                              ? Localization::instance().current().chatUser()
                              : *c.otherUserName;
    Json card = Json::object();
    card["name"] = shown.toStdString();
    card["userId"] = c.otherUserId ? Json(c.otherUserId->toStdString()) : Json(nullptr);
    card["avatar"] = c.otherUserAvatar.value_or(QString()).toStdString();
    return QStringLiteral("[CONTACT]") + QString::fromStdString(card.dump());
}

// Rows are built anew on each read. An unknown kind is passed as an empty string, since QML gets
// plain strings here.
QVariantList ChatAttachments::fileRows() const
{
    QVariantList rows;
    for (const PendingFile &f : m_files)
        rows << QVariantMap{{QStringLiteral("name"), f.name},
                            {QStringLiteral("path"), f.path},
                            {QStringLiteral("fileType"), f.fileType.value_or(QString())},
                            {QStringLiteral("tileName"), tileName(f.name)},
                            {QStringLiteral("url"), QUrl::fromLocalFile(f.path)}};
    return rows;
}

QString ChatAttachments::countText() const
{
    // Fixed words in every language.
    return QString::number(m_files.size()) + u' ' +
           (m_files.size() == 1 ? QStringLiteral("файл") : QStringLiteral("файла"));
}

QString ChatAttachments::uploadText() const
{
    // The fraction is cut, not rounded, to whole percent: 0.999 shows as 99.
    return Localization::instance().current().chatUploading(int(uploadProgress() * 100));
}

// ---- Staging ---------------------------------------------------------------------------------

void ChatAttachments::stage(const QList<PendingFile> &files)
{
    if (files.isEmpty())
        return;
    // Appends without looking for duplicates, so the same path staged twice gives two rows and two
    // messages.
    m_files << files;
    emit filesChanged();
}

void ChatAttachments::remove(int index)
{
    // The index comes from a drawn row and may be out of date after another change, so one out of
    // range is ignored.
    if (index < 0 || index >= m_files.size())
        return;
    m_files.removeAt(index);
    emit filesChanged();
}

void ChatAttachments::clearStaged()
{
    if (m_files.isEmpty())
        return;
    m_files.clear();
    emit filesChanged();
}

void ChatAttachments::setPicking(bool on)
{
    if (m_picking == on)
        return;
    m_picking = on;
    emit pickingChanged();
}

void ChatAttachments::reportPickerFailure(const QString &reason)
{
    // The technical reason goes to the log only; the user gets the translated notice.
    qWarning().noquote() << "[chat] file dialog cannot be shown:" << reason;
    emit notice(Localization::instance().current().fileDialogUnavailable(), true);
}

void ChatAttachments::pickMedia()
{
    runDetached(pickMediaTask(), QStringLiteral("[chat] media picker"));
}

QCoro::Task<> ChatAttachments::pickMediaTask()
{
    // The room may be destroyed while the dialog is up. After the co_await only self may be used,
    // never this or m_deps.
    QPointer<ChatAttachments> self(this);
    FileDialogs &dialogs = m_deps.fileDialogs ? *m_deps.fileDialogs : FileDialogs::instance();
    setPicking(true);
    QStringList paths;
    QString failed;
    try {
        paths = co_await dialogs.openFiles(Localization::instance().current().chatPhotoVideo(),
                                           mediaFilters());
    } catch (const FileDialogUnavailable &error) {
        failed = QString::fromStdString(error.what());
    } catch (const std::exception &) {
        // A picker that fails otherwise counts as no choice.
    }
    if (!self || !self->open())
        co_return;
    if (!failed.isEmpty())
        self->reportPickerFailure(failed);
    // The limit applies before the file check, so a path that is no file still uses up one of the
    // nine places.
    for (const QString &path : paths.mid(0, kMediaLimit)) {
        if (!QFileInfo(path).isFile())
            continue;
        const QString name = afterLastSlash(path);
        // Anything not recognised as video is staged as an image, so unlike pickFilesTask this
        // never leaves the kind empty.
        const bool video = kindByName(name) == QStringLiteral("video");
        self->stage({PendingFile{path, name,
                                 video ? QStringLiteral("video") : QStringLiteral("image")}});
    }
    self->setPicking(false);
}

void ChatAttachments::pickFiles()
{
    runDetached(pickFilesTask(), QStringLiteral("[chat] file picker"));
}

QCoro::Task<> ChatAttachments::pickFilesTask()
{
    // Guards the wait for the dialog as in pickMediaTask: past the co_await everything goes
    // through self.
    QPointer<ChatAttachments> self(this);
    FileDialogs &dialogs = m_deps.fileDialogs ? *m_deps.fileDialogs : FileDialogs::instance();
    setPicking(true);
    QStringList paths;
    QString failed;
    try {
        paths = co_await dialogs.openFiles(Localization::instance().current().chatFile(),
                                           QStringList());
    } catch (const FileDialogUnavailable &error) {
        failed = QString::fromStdString(error.what());
    } catch (const std::exception &) {
    }
    if (!self || !self->open())
        co_return;
    self->setPicking(false);
    if (!failed.isEmpty())
        self->reportPickerFailure(failed);
    // Collected first and staged in one call, so the panel gets a single filesChanged. An
    // extension outside both lists leaves the kind empty, and uploadOne then takes the type from
    // the upload result.
    QList<PendingFile> files;
    for (const QString &path : std::as_const(paths)) {
        const QString name = afterLastSlash(path);
        files << PendingFile{path, name, kindByName(name)};
    }
    self->stage(files);
}

void ChatAttachments::pickFromCamera()
{
    // One session at a time; a second tap while the camera is open does nothing.
    if (m_camera)
        return;
    m_camera = new CameraPhotoSession(m_deps.clock ? *m_deps.clock : Clock::instance(), this);
    // A photo is staged but does not end the session; that happens on finished.
    connect(m_camera, &CameraPhotoSession::photoTaken, this, [this](const QString &path) {
        if (open())
            stage({PendingFile{path, afterLastSlash(path), QStringLiteral("image")}});
    });
    connect(m_camera, &CameraPhotoSession::finished, this, &ChatAttachments::endCamera);
    // Announced before start, so the page can already read the session when it begins. Should
    // finished fire inside start, endCamera only schedules the deletion and the running call keeps
    // a living object.
    emit cameraChanged();
    m_camera->start();
}

void ChatAttachments::endCamera()
{
    if (!m_camera)
        return;
    // The page may still read the session while it closes.
    std::exchange(m_camera, nullptr)->deleteLater();
    // The member is already null here, so listeners read no camera, and a repeated finished stops
    // at the check above.
    emit cameraChanged();
}

// ---- Sending ---------------------------------------------------------------------------------

bool ChatAttachments::sendStaged()
{
    if (m_files.isEmpty())
        return false;
    // Taking the list out at once leaves the room free to stage files for a next batch while this
    // one uploads.
    const QList<PendingFile> files = std::exchange(m_files, {});
    // Must be read before the composer is cleared below, or the caption would be lost.
    const QString caption = m_composer ? m_composer->text().trimmed() : QString();
    emit filesChanged();
    if (m_composer)
        m_composer->clear();
    auto batch = std::make_shared<Batch>();
    batch->sink = m_deps.sink;
    batch->upload = m_deps.upload;
    batch->conversationId = m_deps.conversationId;
    batch->topicId = m_deps.topicId;
    batch->primaryBase = m_deps.primaryBase;
    batch->keepLocalCopy = m_deps.keepLocalCopy;
    batch->view = this;
    batch->replyToId = m_composer ? m_composer->replyToId() : std::nullopt;
    // The batch and file list are passed by value into a static coroutine, so nothing in its frame
    // depends on the room. The true returned afterwards means the files were taken over, not that
    // they arrived.
    runDetached(runBatch(batch, files, caption), QStringLiteral("[chat] send files"));
    return true;
}

// Waits for each file before starting the next, so messages reach the sink in staging order. A
// file that fails or is cancelled does not stop the ones after it.
QCoro::Task<> ChatAttachments::runBatch(std::shared_ptr<Batch> batch, QList<PendingFile> files,
                                        QString caption)
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        std::optional<QString> c;
        if (i == 0 && !caption.isEmpty())
            c = caption;
        co_await uploadOne(batch, files.at(i), c);
    }
    // Asks only whether the room object still exists, not whether it counts as open.
    if (batch->view)
        emit batch->view->batchFinished();
}

QCoro::Task<> ChatAttachments::uploadOne(std::shared_ptr<Batch> batch, PendingFile file,
                                         std::optional<QString> caption)
{
    // A file that disappeared after staging is passed over without a notice, as is every file when
    // no uploader is set.
    if (!QFileInfo(file.path).isFile() || !batch->upload)
        co_return;
    // Each file gets its own token, so cancelling one leaves the next file of the batch untouched.
    auto token = std::make_shared<CancelToken>();
    if (batch->viewOpen()) {
        batch->view->m_token = token;
        batch->view->m_progress = 0;
        emit batch->view->uploadChanged();
    }
    QPointer<ChatAttachments> view = batch->view;
    auto progress = [view](double fraction) {
        // An empty m_progress means the upload was cancelled or has ended; a late report must not
        // bring the progress bar back.
        if (view && view->open() && view->m_progress) {
            view->m_progress = fraction;
            emit view->uploadChanged();
        }
    };
    std::optional<ChunkedUploadResult> result;
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        QCoro::Task<ChunkedUploadResult> call = batch->upload(token, file.name, file.path, progress);
        result = co_await std::move(call);
    } catch (const std::exception &e) {
        // Either sign is enough: the token was cancelled from the room, or the exception itself
        // reports a cancellation. The failure text is still filled in, but is not shown for a
        // cancelled upload.
        cancelled = token->isCancelled() || ChunkedUploadService::isCancellation(e);
        const auto *http = dynamic_cast<const HttpError *>(&e);
        // A status code means the server answered, giving for example "Server error (503). Try
        // again later."; without one the text points to the connection.
        if (http && http->kind() != HttpErrorKind::Cancelled && http->statusCode())
            failure = QStringLiteral("Server error (") + QString::number(*http->statusCode()) +
                      QStringLiteral("). Try again later.");
        else
            failure = QStringLiteral("Upload failed. Check your connection.");
    }
    // Asked again after the wait, because the room may have closed while the file was uploading.
    const bool shown = batch->viewOpen();
    if (shown) {
        ChatAttachments *v = batch->view;
        v->m_progress.reset();
        // Another batch may have started meanwhile and stored its own token; that one must stay so
        // it can still be cancelled.
        if (v->m_token == token)
            v->m_token.reset();
        emit v->uploadChanged();
    }
    if (!result) {
        if (shown && !cancelled)
            emit batch->view->notice(*failure, true);
        co_return;
    }
    // The kind chosen at staging wins over the one the upload reports.
    const QString fileType = file.fileType.value_or(result->fileType);
    SendMessage message;
    message.conversationId = batch->conversationId;
    // Without a caption, pictures, videos and audio go out without text, while other files carry
    // their name as the text.
    if (caption)
        message.content = *caption;
    else if (fileType != u"image" && fileType != u"video" && fileType != u"audio")
        message.content = file.name;
    message.fileUrl = onPrimaryHost(result->fileUrl, batch->primaryBase);
    // Runs after the address was moved to the primary host, because the copy must be stored under
    // the address the message carries.
    if (batch->keepLocalCopy && (fileType == u"image" || fileType == u"video"))
        batch->keepLocalCopy(*message.fileUrl, file.path);
    message.fileName = file.name;
    message.fileSize = result->fileSize;
    message.fileType = fileType;
    message.s3Key = result->s3Key;
    message.thumbnailSmallUrl = result->thumbnailSmallUrl;
    message.thumbnailMediumUrl = result->thumbnailMediumUrl;
    message.thumbnailLargeUrl = result->thumbnailLargeUrl;
    message.fileRecordId = result->fileRecordId;
    message.topicId = batch->topicId;
    ChatComposer *composer = shown ? batch->view->m_composer.data() : nullptr;
    // While the room is open the composer's present reply counts, so a change made during the
    // upload is respected. A closed room falls back on the reply stored when the batch began.
    message.replyToId = composer ? composer->replyToId() : batch->replyToId;
    batch->sink(std::move(message));
    // Only the first file of a batch answers the message.
    batch->replyToId.reset();
    // The next file reads the composer again, so the reply has to be dropped there as well as in
    // the batch.
    if (composer)
        composer->cancelReply();
}

// Stops the file in flight; the batch then moves on to its next one. The token is taken out of the
// member before cancel runs, and progress is cleared at once instead of waiting for uploadOne to
// resume.
void ChatAttachments::cancelUpload()
{
    if (m_token)
        std::exchange(m_token, nullptr)->cancel();
    if (m_progress) {
        m_progress.reset();
        emit uploadChanged();
    }
}

void ChatAttachments::addShared(const QList<SharedItem> &items)
{
    QStringList texts;
    QList<PendingFile> files;
    for (const SharedItem &item : items) {
        if (item.kind == SharedItem::Kind::Text || item.kind == SharedItem::Kind::Link) {
            texts << item.path;
            continue;
        }
        QString path = item.path;
        if (path.isEmpty())
            continue;
        // toLocalFile also decodes the path, turning "a%20b.jpg" into "a b.jpg"; plain paths stay
        // as they are.
        if (path.startsWith(QStringLiteral("file://")))
            path = QUrl(path).toLocalFile();
        const QString name = afterLastSlash(path);
        files << PendingFile{path, name, kindByName(name)};
    }
    stage(files);
    if (!texts.isEmpty() && m_composer) {
        const QString now = m_composer->text();
        const QString joined = texts.join(u'\n');
        // Shared text goes below what is already typed: "hi" with shared "a" and "b" becomes three
        // lines. As it sits in the composer, sendStaged later picks it up as the first file's
        // caption.
        m_composer->setText(now.isEmpty() ? joined : now + u'\n' + joined);
    }
    // Counts files staged earlier too. Text alone with nothing staged sets no flag and waits for
    // the user to send it.
    m_sendSharedAfterFrame = !m_files.isEmpty();
}

void ChatAttachments::firstFrameShown()
{
    // The exchange clears the flag on the first call, so later frames send nothing, even if the
    // room was closed at that moment.
    if (std::exchange(m_sendSharedAfterFrame, false) && open() && !m_files.isEmpty())
        sendStaged();
}

// ---- Poll draft ------------------------------------------------------------------------------

void PollDraft::add()
{
    if (!canAdd())
        return;
    m_options << QString();
    emit optionsChanged();
}

void PollDraft::remove(int index)
{
    // With three options one can go; at two canRemove is false and the call does nothing.
    if (!canRemove() || index < 0 || index >= m_options.size())
        return;
    m_options.removeAt(index);
    emit optionsChanged();
}

void PollDraft::setOption(int index, const QString &text)
{
    // Emits no optionsChanged on purpose of the typing field: a signal would redraw the rows on
    // each keystroke. An index outside the list is ignored.
    if (index >= 0 && index < m_options.size())
        m_options[index] = text;
}

void PollDraft::reset()
{
    m_options = {QString(), QString()};
    emit optionsChanged();
}

// ---- Contact cards and polls -----------------------------------------------------------------

QVariantList ChatAttachments::contactCandidates()
{
    // Rebuilt together with the rows, as each row's index is a position in this list. sendContact
    // reads this snapshot, so a change in the state's conversations does not shift the rows on
    // screen.
    m_contactCandidates.clear();
    QVariantList rows;
    for (const ConversationEntity &c : m_deps.state().conversations) {
        if (c.type != u"DIRECT")
            continue;
        const QString name = shownName(c.otherUserName.value_or(QString()));
        const QString shown = name.isEmpty() ? Localization::instance().current().chatUser() : name;
        // The letter takes two units when the name starts with a surrogate pair, such as an emoji,
        // so it is not split in half. "ann" gives "A" and an empty name "?".
        rows << QVariantMap{
            {QStringLiteral("index"), int(m_contactCandidates.size())},
            {QStringLiteral("name"), shown},
            {QStringLiteral("letter"),
             name.isEmpty() ? QStringLiteral("?") : name.left(name.at(0).isHighSurrogate() ? 2 : 1).toUpper()},
            {QStringLiteral("avatarUrl"), bubble::loadableImageUrl(c.otherUserAvatar.value_or(QString()))}};
        m_contactCandidates << c;
    }
    return rows;
}

void ChatAttachments::sendContact(int index)
{
    if (index < 0 || index >= m_contactCandidates.size())
        return;
    SendMessage message;
    message.conversationId = m_deps.conversationId;
    message.content = contactCardContent(m_contactCandidates.at(index));
    m_deps.sink(std::move(message));
}

bool ChatAttachments::createPoll(const QString &question, const QStringList &options,
                                 bool isAnonymous, bool isMultiple)
{
    const QString q = question.trimmed();
    // Blank options are dropped and the rest trimmed before counting: "Yes", " " and "No " leave
    // two and pass, while "Yes" and " " leave one and return false.
    Json list = Json::array();
    for (const QString &o : options)
        if (!o.trimmed().isEmpty())
            list.push_back(o.trimmed().toStdString());
    if (q.isEmpty() || list.size() < 2)
        return false;
    QString path;
    try {
        path = QStringLiteral("/messenger/conversations/") + pathSegment(m_deps.conversationId) +
               QStringLiteral("/poll");
    } catch (const InvalidPathSegment &) {
        // Returns true although nothing is posted: the input was fine and the notice reports the
        // failure, so the sheet need not stay.
        emit notice(Localization::instance().current().messengerPollCreateError(), true);
        return true;
    }
    Json body = Json::object();
    body["question"] = q.toStdString();
    body["options"] = std::move(list);
    body["isAnonymous"] = isAnonymous;
    body["isMultiple"] = isMultiple;
    // The result is not awaited; a failed post shows up later as a notice from postPoll.
    runDetached(postPoll(path, std::move(body)), QStringLiteral("[chat] create poll"));
    return true;
}

QCoro::Task<> ChatAttachments::postPoll(QString path, Json body)
{
    QPointer<ChatAttachments> self(this);
    // A room without a post callback counts as a failure, so the user still gets the notice.
    bool failed = !m_deps.post;
    if (m_deps.post) {
        try {
            QCoro::Task<Json> call = m_deps.post(path, body);
            co_await std::move(call);
        } catch (const std::exception &e) {
            qCDebug(lcAttach).noquote() << QStringLiteral("[chat] poll failed: ") + QString::fromUtf8(e.what());
            failed = true;
        }
    }
    // The room may have been destroyed or closed during the request; then the failure is only
    // logged.
    if (failed && self && self->open())
        emit self->notice(Localization::instance().current().messengerPollCreateError(), true);
}

} // namespace orvel
