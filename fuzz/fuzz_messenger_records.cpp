// Feeds arbitrary bytes to the messenger's readers and the rich-text parser. Besides crashes
// and sanitizer reports it stops on a broken property: a record that reads must write back to
// an equal record with an equal hash, a time that reads must write back to the same time, the
// rich-text tokens must rebuild the input, and the streaming readers of the hot records must
// agree with the tree readers on every text (both accept with equal records, or both refuse
// with the same error).
#include "features/messenger/domain/conversation_entity.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "core/utils/rich_text.h"
#include "features/messenger/domain/sync_records.h"
#include "support/messenger_tree_readers.h"

#include <QLoggingCategory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace orvel;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

template <class T> void roundTrip(const Json &json)
{
    try {
        const T record = T::fromJson(json);
        const T again = T::fromJson(record.toJson());
        check(again == record);
        check(qHash(again) == qHash(record));
    } catch (const JsonFormatError &) {
    }
}

template <class T> void readOnly(const Json &json)
{
    try {
        (void)T::fromJson(json);
    } catch (const JsonFormatError &) {
    }
}

void richText(const QString &text)
{
    const QList<RichToken> tokens = parseRichText(text);
    QString rebuilt;
    bool styled = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const RichToken &t = tokens[i];
        if (t.style == RichStyle::plain)
            check(!t.text.isEmpty() && (i == 0 || tokens[i - 1].style != RichStyle::plain));
        else
            check(!t.text.isEmpty());
        styled = styled || t.style != RichStyle::plain;
        rebuilt += richMarker(t.style) + t.text + richMarker(t.style);
    }
    check(rebuilt == text);
    check(hasRichMarkup(text) == styled);
}

void dateTime(const QString &text)
{
    const auto t = IsoDateTime::parse(text);
    if (!t)
        return;
    const auto again = IsoDateTime::parse(t->toIsoString());
    check(again.has_value() && *again == *t);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // UTC keeps local times unambiguous (no repeated hour), so round trips must hold exactly.
    setenv("TZ", "UTC", 1);
    tzset();
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    richText(text);
    // The same bytes as UTF-16, lone surrogates included (copied: data need not be aligned).
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    memcpy(utf16.data(), data, size_t(utf16.size()) * sizeof(QChar));
    richText(utf16);
    if (size < 64)
        dateTime(text);

    for (const tree_readers::Comparison &c : tree_readers::compareAll(bytes)) {
        if (!c.agree()) {
            fprintf(stderr, "%s: tree %s [%s], stream %s [%s]%s\n", c.kind,
                    c.tree.accepted ? "accepted" : "refused", c.tree.text.c_str(),
                    c.stream.accepted ? "accepted" : "refused", c.stream.text.c_str(),
                    c.recordsEqual ? "" : ", records differ");
            __builtin_trap();
        }
    }

    const auto json = parseJson(bytes);
    if (!json)
        return 0;
    roundTrip<MessageEntity>(*json);
    roundTrip<ConversationEntity>(*json);
    roundTrip<ReplyPreviewEntity>(*json);
    roundTrip<PinnedPreviewEntity>(*json);
    roundTrip<GroupMemberEntity>(*json);
    roundTrip<UserSearchEntity>(*json);
    roundTrip<ChannelDetails>(*json);
    readOnly<SyncResult>(*json);
    readOnly<ConversationReadState>(*json);
    readOnly<ParticipantCursor>(*json);
    readOnly<AnalystChunk>(*json);
    readOnly<AnalystSeam>(*json);
    try {
        (void)parseParticipantCursors(*json);
    } catch (const JsonFormatError &) {
    }
    if (json->is_object()) {
        const std::optional<JsonObject> metadata = JsonObject(*json);
        try {
            (void)AnalystSeam::fromMetadata(QStringLiteral("c"), QStringLiteral("m"), metadata);
        } catch (const JsonFormatError &) {
        }
        const MessageEntity m{.metadata = metadata};
        (void)waveformOf(m);
        (void)transcriptOf(m);
        check(jsonDeepEqual(*json, *json));
    }
    return 0;
}
