/*
 * Holds the fields and attachments of a message being written, and sends it or saves it as a
 * draft. Picked files go through a queue that a single readAttachments() coroutine empties into
 * m_attachments; runSend() later encodes those bytes to Base64 and gives everything to the
 * repository. Both long jobs work in slices and yield to the event loop through a TurnBudget, so
 * after each wait they test whether the object still exists. m_reading and m_sending keep a second
 * job of the same kind from starting, and sending also waits for reading to end.
 */
#include "features/mail/presentation/mail_compose_view_model.h"

#include "core/utils/run_detached.h"
#include "core/utils/turn_budget.h"
#include "core/utils/variant_map.h"
#include "l10n/localization.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace orvel {

MailComposeViewModel::MailComposeViewModel(Deps deps, const QVariantMap &args, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    m_to = stringIn(args, "replyTo").value_or(QString());
    m_subject = stringIn(args, "replySubject").value_or(QString());
    m_replyMessageId = stringIn(args, "replyMessageId");
    const QVariant draft = args.value(QStringLiteral("draftUid"));
    bool ok = false;
    const qint64 uid = draft.toLongLong(&ok);
    // A missing or non-numeric draftUid means a new message. Otherwise the uid is kept for
    // runSaveDraft() even if loading the draft's text fails.
    if (draft.isValid() && ok) {
        m_draftUid = uid;
        runDetached(loadDraft(uid, stringIn(args, "draftFolder").value_or(kMailInbox)),
                    QStringLiteral("MailCompose"));
    }
}

MailComposeViewModel::~MailComposeViewModel() = default;

QCoro::Task<> MailComposeViewModel::loadDraft(qint64 uid, QString folder)
{
    QPointer<MailComposeViewModel> self(this);
    try {
        MailMessageEntity draft;
        draft = co_await m_deps.repository->getMessage(uid, folder);
        if (!self)
            co_return;
        // The members are set directly and announced once; the setters would signal for each
        // field.
        m_to = draft.to;
        m_subject = draft.subject;
        m_body = draft.text;
        emit fieldsChanged();
    } catch (const std::exception &) {
        // The fields keep what they had.
    }
}

// The signal is sent only for a real change, which keeps a two-way binding in QML from echoing the
// same value back and forth. The other setters do the same.
void MailComposeViewModel::setTo(const QString &v)
{
    if (v != m_to) {
        m_to = v;
        emit fieldsChanged();
    }
}

void MailComposeViewModel::setSubject(const QString &v)
{
    if (v != m_subject) {
        m_subject = v;
        emit fieldsChanged();
    }
}

void MailComposeViewModel::setBody(const QString &v)
{
    if (v != m_body) {
        m_body = v;
        emit fieldsChanged();
    }
}

QVariantList MailComposeViewModel::attachmentList() const
{
    QVariantList out;
    for (const Attachment &a : m_attachments)
        out << QVariantMap{{QStringLiteral("filename"), a.filename},
                           {QStringLiteral("size"), qint64(a.bytes.size())}};
    return out;
}

void MailComposeViewModel::attachFile(const QUrl &file)
{
    // Queued before the test, so a file picked during a running read is taken up by that
    // coroutine's loop instead of starting a second one.
    m_toRead.append(file.toLocalFile());
    if (m_reading)
        return;
    m_reading = true;
    emit stateChanged();
    runDetached(readAttachments(), QStringLiteral("MailCompose"));
}

QCoro::Task<> MailComposeViewModel::readAttachments()
{
    QPointer<MailComposeViewModel> self(this);
    // Up to 10 MiB from a disk that may be slow: one file after another, in steps, letting
    // the event loop run between them. The first step waits a turn, so the pick returns at once.
    TurnBudget budget;
    co_await budget.nextTurn();
    if (!self)
        co_return;
    while (!m_toRead.isEmpty()) {
        const QString path = m_toRead.takeFirst();
        QFile f(path);
        // Measured before reading, so a file that is too large costs no memory. With a limit of 10
        // MiB and 6 MiB attached, a 5 MiB file is refused and the loop goes on to the next one.
        qint64 total = f.size();
        for (const Attachment &a : m_attachments)
            total += a.bytes.size();
        if (total > kMailAttachmentLimit) {
            emit notice(Localization::instance().current().mailAttachmentsTooLarge());
            continue;
        }
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes;
        bytes.reserve(f.size());
        bool failed = false;
        for (;;) {
            if (budget.spent()) {
                co_await budget.nextTurn();
                if (!self)
                    co_return;
            }
            const QByteArray step = f.read(kComposeReadSlice);
            // An empty read means either the end of the file or an error, and only error() tells
            // them apart. After an error the part already read is dropped, not attached as if it
            // were whole.
            if (step.isEmpty()) {
                failed = f.error() != QFileDevice::NoError;
                break;
            }
            bytes += step;
            // The file grew after it was measured: addAttachment refuses it.
            if (bytes.size() > kMailAttachmentLimit)
                break;
        }
        if (!failed)
            addAttachment(QFileInfo(path).fileName(), bytes);
    }
    // No wait lies between finding the queue empty and this line, so attachFile() cannot add a
    // file that nobody would read.
    m_reading = false;
    emit stateChanged();
}

bool MailComposeViewModel::addAttachment(const QString &filename, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    // The sum is taken again here because the list may have changed while the file was being read.
    qint64 total = bytes.size();
    for (const Attachment &a : m_attachments)
        total += a.bytes.size();
    if (total > kMailAttachmentLimit) {
        emit notice(Localization::instance().current().mailAttachmentsTooLarge());
        return false;
    }
    m_attachments.push_back({filename, bytes});
    emit attachmentsChanged();
    return true;
}

void MailComposeViewModel::removeAttachment(int position)
{
    if (position < 0 || size_t(position) >= m_attachments.size())
        return;
    m_attachments.erase(m_attachments.begin() + position);
    emit attachmentsChanged();
}

void MailComposeViewModel::send()
{
    // Sending during a read would leave out files still in the queue. m_sending is set before the
    // coroutine starts, so a second click is refused.
    if (m_to.trimmed().isEmpty() || m_sending || m_reading)
        return;
    m_sending = true;
    emit stateChanged();
    runDetached(runSend(), QStringLiteral("MailCompose"));
}

QCoro::Task<> MailComposeViewModel::runSend()
{
    QPointer<MailComposeViewModel> self(this);
    // Up to 10 MiB to encode: in steps, letting the event loop run once a turn's share is
    // used, keeps the window responsive. The list is copied (the bytes are shared) as a chip
    // may be removed meanwhile.
    const std::vector<Attachment> attachments = m_attachments;
    std::vector<MailOutgoingAttachment> outgoing;
    outgoing.reserve(attachments.size());
    TurnBudget budget;
    for (const Attachment &a : attachments) {
        QString encoded;
        // Base64 writes 4 characters for each 3 bytes begun: 10 bytes give (10 + 2) / 3 * 4 = 16.
        encoded.reserve((a.bytes.size() + 2) / 3 * 4);
        // The slices are encoded separately and joined, so kComposeEncodeSlice must be a multiple
        // of 3; otherwise padding would land in the middle of the text. With slices of 6, 7 bytes
        // give 8 + 4 = 12 characters, and only the last slice is padded.
        for (qsizetype at = 0; at < a.bytes.size(); at += kComposeEncodeSlice) {
            if (budget.spent()) {
                co_await budget.nextTurn();
                if (!self)
                    co_return;
            }
            const QByteArrayView slice = QByteArrayView(a.bytes).sliced(
                at, std::min(kComposeEncodeSlice, a.bytes.size() - at));
            encoded += QLatin1StringView(slice.toByteArray().toBase64());
        }
        outgoing.push_back({a.filename, std::move(encoded)});
    }
    // The body is written with a share of its own: it starts on a fresh turn.
    if (!outgoing.empty()) {
        co_await budget.nextTurn();
        if (!self)
            co_return;
    }
    try {
        co_await m_deps.repository->sendMessage(m_to.trimmed(), m_subject.trimmed(), m_body,
                                                m_replyMessageId, std::move(outgoing));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Cleared so that the user can try again; the fields and attachments are still there.
        m_sending = false;
        emit stateChanged();
        const QString text = QString::fromUtf8(e.what());
        const AppLocalizations &texts = Localization::instance().current();
        // The limit is recognised by the exception's text, not its type, so the wording of what()
        // matters here.
        const bool limit = text.contains(u"mail_send_daily_limit") || text.contains(u"429");
        emit notice(limit ? texts.mailSendLimitReached() : texts.mailSendFailed());
        co_return;
    }
    if (!self)
        co_return;
    // Set before the notice and close(), so that leaveAction() no longer asks about a draft.
    // m_sending stays true, which refuses another send while the screen goes away.
    m_sent = true;
    emit notice(Localization::instance().current().mailSent());
    close();
}

MailComposeViewModel::Leave MailComposeViewModel::leaveAction() const
{
    // Body and subject alone decide, and blanks do not count. A reply's prefilled subject is
    // content too, so leaving asks even when nothing was typed.
    const bool content = !m_body.trimmed().isEmpty() || !m_subject.trimmed().isEmpty();
    return !m_sent && content ? AskDraft : CloseNow;
}

void MailComposeViewModel::discardAndClose()
{
    close();
}

void MailComposeViewModel::saveDraftAndClose()
{
    runDetached(runSaveDraft(), QStringLiteral("MailCompose"));
}

QCoro::Task<> MailComposeViewModel::runSaveDraft()
{
    QPointer<MailComposeViewModel> self(this);
    try {
        // m_draftUid is set only when the screen was opened on a draft.
        co_await m_deps.repository->saveDraft(m_to.trimmed(), m_subject.trimmed(), m_body,
                                              m_draftUid);
    } catch (const std::exception &) {
        // The text would be lost with the screen: say so and stay.
        if (self)
            emit notice(Localization::instance().current().error());
        co_return;
    }
    if (!self)
        co_return;
    emit notice(Localization::instance().current().mailDraftSaved());
    close();
}

// The callback is optional. It may end the screen and this object with it, so callers do nothing
// after close().
void MailComposeViewModel::close()
{
    if (m_deps.close)
        m_deps.close();
}

} // namespace orvel
