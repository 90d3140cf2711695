/*
 * Loads one message by uid and folder as soon as the object is made, then serves its fields as
 * display values and runs the actions on it. Each action that needs the repository is a coroutine
 * started detached, which may outlive the object: it keeps a QPointer to the object and checks it
 * after the wait before using a member. The message is set once, by the load; replying, listing
 * move targets and opening an attachment do nothing until then. Moving, marking unread and
 * deleting need only the uid and folder, and close the screen when they succeed.
 */
#include "features/mail/presentation/mail_detail_view_model.h"

#include "core/storage/whole_file.h"
#include "core/utils/run_detached.h"
#include "core/utils/file_names.h"
#include "core/utils/openable_files.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "l10n/localization.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace orvel {

QVariantMap mailReplyExtras(const MailMessageEntity &message)
{
    // Static, so the pattern is compiled once. It needs at least one character between the
    // brackets: "<>" does not match, and the whole trimmed sender is used.
    static const QRegularExpression angle(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch m = angle.match(message.from);
    QVariantMap extras;
    extras.insert(QStringLiteral("replyTo"), m.hasMatch() ? m.captured(1) : message.from.trimmed());
    // The test is case-sensitive: "Re: Hi" stays as it is, while "re: Hi" becomes "Re: re: Hi".
    extras.insert(QStringLiteral("replySubject"), message.subject.startsWith(u"Re:")
                                                      ? message.subject
                                                      : QStringLiteral("Re: ") + message.subject);
    // Without an id the key is left out, not set to an empty text; compose takes it as optional.
    if (message.messageId)
        extras.insert(QStringLiteral("replyMessageId"), *message.messageId);
    return extras;
}

std::vector<MailFolderEntity> mailMoveTargets(const std::vector<MailFolderEntity> &folders,
                                              const QString &currentFolder)
{
    std::vector<MailFolderEntity> out;
    for (const MailFolderEntity &f : folders) {
        // Folders are told apart by path, not by name, so another folder with the same name stays
        // a target.
        if (f.path != currentFolder)
            out.push_back(f);
    }
    return out;
}

MailDetailViewModel::MailDetailViewModel(Deps deps, qint64 uid, QString folder, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_uid(uid), m_folder(std::move(folder))
{
    // The status is Loading from its initialiser; changed() tells the screen when that ends.
    runDetached(load(), QStringLiteral("MailDetail"));
}

MailDetailViewModel::~MailDetailViewModel() = default;

QCoro::Task<> MailDetailViewModel::load()
{
    QPointer<MailDetailViewModel> self(this);
    try {
        MailMessageEntity message;
        message = co_await m_deps.repository->getMessage(m_uid, m_folder);
        if (!self)
            co_return;
        // The message goes in before the status, and changed() follows both, so whoever reads
        // Loaded also finds the message.
        m_message = std::move(message);
        m_status = Loaded;
    } catch (const std::exception &) {
        if (!self)
            co_return;
        // The message stays unset, so the getters go on returning empty values.
        m_status = Failed;
    }
    emit changed();
}

QString MailDetailViewModel::toLine() const
{
    if (!m_message)
        return {};
    return Localization::instance().current().mailTo() + QStringLiteral(": ") + m_message->to;
}

QString MailDetailViewModel::dateText() const
{
    if (!m_message)
        return {};
    // Converted to local time, unlike the inbox row, which shows the date's own fields.
    return m_message->date.toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// "index" is the attachment's number for the repository, while openAttachment() takes the position
// in this list; the two need not be equal. Direction control characters are removed from the shown
// name, since they could make its ending read as another one.
QVariantList MailDetailViewModel::attachments() const
{
    QVariantList out;
    if (!m_message)
        return out;
    for (const MailAttachmentEntity &a : m_message->attachments)
        out << QVariantMap{{QStringLiteral("index"), a.index},
                           {QStringLiteral("filename"), withoutBidiControls(a.filename)}};
    return out;
}

void MailDetailViewModel::reply()
{
    if (m_message && m_deps.push)
        m_deps.push(QStringLiteral("/mail/compose"), mailReplyExtras(*m_message));
}

void MailDetailViewModel::chooseMoveTarget()
{
    if (m_message)
        runDetached(runMoveTargets(), QStringLiteral("MailDetail"));
}

QCoro::Task<> MailDetailViewModel::runMoveTargets()
{
    QPointer<MailDetailViewModel> self(this);
    std::vector<MailFolderEntity> folders;
    try {
        folders = co_await m_deps.repository->getFolders();
    } catch (const std::exception &) {
        // A failed fetch ends silently: no notice and no moveTargetsReady().
        co_return;
    }
    if (!self)
        co_return;
    const auto targets = mailMoveTargets(folders, m_folder);
    // When the current folder is the only one there is nothing to choose, so the signal is not
    // sent.
    if (targets.empty())
        co_return;
    const AppLocalizations &texts = Localization::instance().current();
    QVariantList out;
    for (const MailFolderEntity &f : targets)
        out << QVariantMap{{QStringLiteral("path"), f.path},
                           {QStringLiteral("label"), mailFolderDisplayName(f, texts)},
                           {QStringLiteral("icon"), mailFolderIcon(f)}};
    emit moveTargetsReady(out);
}

void MailDetailViewModel::moveTo(const QString &path)
{
    runDetached(runMove(path), QStringLiteral("MailDetail"));
}

// The path is taken by value: the coroutine goes on after moveTo() has returned, when a reference
// to the caller's text could dangle.
QCoro::Task<> MailDetailViewModel::runMove(QString path)
{
    QPointer<MailDetailViewModel> self(this);
    try {
        co_await m_deps.repository->moveMessage(m_uid, m_folder, path);
    } catch (const std::exception &) {
        if (self)
            emit notice(Localization::instance().current().error());
        co_return;
    }
    if (!self)
        co_return;
    // The notice goes out first, because closing may destroy this object; no member is used after
    // close().
    emit notice(Localization::instance().current().mailMoved());
    if (m_deps.close)
        m_deps.close();
}

void MailDetailViewModel::markUnread()
{
    runDetached(runClosingAction(false), QStringLiteral("MailDetail"));
}

void MailDetailViewModel::deleteMessage()
{
    runDetached(runClosingAction(true), QStringLiteral("MailDetail"));
}

// Deletes the message when `remove` is true, else clears its seen flag. On failure the screen
// stays open without a notice.
QCoro::Task<> MailDetailViewModel::runClosingAction(bool remove)
{
    QPointer<MailDetailViewModel> self(this);
    try {
        if (remove)
            co_await m_deps.repository->deleteMessage(m_uid, m_folder);
        else
            co_await m_deps.repository->setSeen(m_uid, false, m_folder);
    } catch (const std::exception &) {
        co_return;
    }
    if (self && m_deps.close)
        m_deps.close();
}

void MailDetailViewModel::openAttachment(int position)
{
    // Valid positions run from 0 to size - 1: with two attachments, 0 and 1 pass and 2 is ignored.
    if (!m_message || position < 0 || size_t(position) >= m_message->attachments.size())
        return;
    runDetached(runOpenAttachment(m_message->attachments[size_t(position)]),
                QStringLiteral("MailDetail"));
}

QCoro::Task<> MailDetailViewModel::runOpenAttachment(MailAttachmentEntity attachment)
{
    QPointer<MailDetailViewModel> self(this);
    QByteArray bytes;
    // Carries a failed download out of the handler, so that one check of `self` serves both
    // outcomes.
    bool fetched = true;
    try {
        bytes = co_await m_deps.repository->downloadAttachment(m_uid, attachment.index, m_folder);
    } catch (const std::exception &) {
        fetched = false;
    }
    if (!self)
        co_return;
    const AppLocalizations &texts = Localization::instance().current();
    if (!fetched) {
        emit notice(texts.chatFileDownloadError());
        co_return;
    }
    std::optional<QString> path;
    try {
        // The listed size is the service's own figure (often the encoded size): not checked.
        path = saveMailAttachment(m_deps.tempRoot, m_uid, attachment.filename, bytes);
    } catch (const FileNotKeptError &e) {
        // Nothing was kept; a full disk is said as such.
        emit notice(e.cause() == FileNotKeptError::Cause::DiskFull ? texts.fileNotSavedDiskFull()
                                                                   : texts.chatSavingError());
        co_return;
    }
    // Saving can also fail without an exception, by returning no path; it gets the general saving
    // notice.
    if (!path) {
        emit notice(texts.chatSavingError());
        co_return;
    }
    // Only plain documents and media open from a mail; anything else (a program, a script, a
    // web page, a package) is shown in its folder instead.
    const QString name = mailAttachmentFileName(attachment.filename);
    // Either test is enough to keep the file from being opened: one looks at the name alone, the
    // other also at the declared content type, where a missing type counts as empty text.
    const bool program = !opensDirectly(name)
                         || isExecutableAttachment(name, attachment.contentType.value_or(QString()));
    // `program` is passed as the callback's `reveal`. Without a callback the file counts as not
    // handed over, so the notice below still appears.
    const bool handed = m_deps.openFile && m_deps.openFile(*path, program);
    // Without a program for the file or its folder the user still learns where the file is.
    const QString folder = QDir::toNativeSeparators(QFileInfo(*path).absolutePath());
    if (!handed)
        emit notice(program ? texts.fileIsInFolder(folder) : texts.fileNotOpened(folder));
    // Sent even when nothing took the file; the flag tells that opening was chosen rather than
    // showing the folder.
    emit attachmentSaved(*path, !program);
}

} // namespace orvel
