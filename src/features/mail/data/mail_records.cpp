/*
 * Builds the mail entities from the service's JSON, and picks names and icons for folders. Each
 * fromJson first insists on an object, then reads its fields through small helpers that decide
 * what a missing, null or mistyped value means. A required field that is absent throws
 * JsonFormatError, while an optional one becomes empty or takes a fallback. A value of the wrong
 * type throws as well, except for dates, where it counts as missing. Nested records use their own
 * fromJson, so one bad entry fails the whole page or message.
 */
#include "features/mail/domain/mail_entities.h"

#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "core/utils/json_integer.h"

#include <cmath>

namespace orvel {

namespace {

// An object under "items" gives "MailPage.items: unexpected object". Being noreturn, it lets
// callers end on this call without a return value.
[[noreturn]] void badField(const char *type, const char *field, const Json &value)
{
    throw JsonFormatError(std::string(type) + "." + field + ": unexpected " + value.type_name());
}

// Needed because member() treats a non-object as having no fields: without this check an array
// would parse as a MailAvailabilityEntity full of defaults.
void requireObject(const char *type, const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError(std::string(type) + ": expected an object");
}

// A missing key and an explicit null look the same to callers. The result refers either to the
// shared null or into json itself, so it must not outlive json.
const Json &member(const Json &json, const char *key)
{
    static const Json null;
    if (!json.is_object())
        return null;
    const auto it = json.find(key);
    return it == json.end() ? null : *it;
}

// An empty string is accepted; only a missing, null or non-string value throws.
QString requiredText(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (!v.is_string())
        badField(type, field, v);
    return toQString(v.get<std::string>());
}

std::optional<QString> optionalText(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        badField(type, field, v);
    return toQString(v.get<std::string>());
}

// The fallback replaces a missing or null value only, so "" stays "".
QString textOr(const char *type, const Json &json, const char *field, const QString &fallback)
{
    return optionalText(type, json, field).value_or(fallback);
}

// Any JSON number; the integer part is kept.
std::optional<qint64> optionalNumber(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (v.is_null())
        return std::nullopt;
    if (const std::optional<qint64> n = integerFromJson(v, {.dropFraction = true}))
        return n;
    // Reached for a value that is present but that integerFromJson could not turn into a qint64.
    badField(type, field, v);
}

qint64 requiredNumber(const char *type, const Json &json, const char *field)
{
    const auto n = optionalNumber(type, json, field);
    // A mistyped value has already thrown inside optionalNumber, so what is left here is a missing
    // or null field, reported as "unexpected null".
    if (!n)
        badField(type, field, member(json, field));
    return *n;
}

// Missing means false, but the number 1 or the string "true" throws rather than being converted.
bool flag(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (v.is_null())
        return false;
    if (!v.is_boolean())
        badField(type, field, v);
    return v.get<bool>();
}

// Takes no type name because it does not report errors: a number in a date field gives an empty
// result.
std::optional<IsoDateTime> optionalDate(const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (!v.is_string())
        return std::nullopt;
    return IsoDateTime::parse(toQString(v.get<std::string>()));
}

// A message date: the current local time when it is missing or unreadable.
IsoDateTime messageDate(const Json &json)
{
    if (auto date = optionalDate(json, "date"))
        return *date;
    return IsoDateTime::fromQDateTime(Clock::instance().nowLocal());
}

} // namespace

MailClientSettings MailClientSettings::fromJson(const Json &json)
{
    constexpr const char *type = "MailClientSettings";
    requireObject(type, json);
    // The values are set by position, so they must follow the order of the struct's members. The
    // two ports have the same type, and swapping them would still compile.
    return MailClientSettings{
        requiredText(type, json, "host"), requiredNumber(type, json, "imapPort"),
        requiredNumber(type, json, "smtpPort"), requiredText(type, json, "login")};
}

MailAccountEntity MailAccountEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailAccountEntity";
    requireObject(type, json);
    MailAccountEntity a;
    a.address = requiredText(type, json, "address");
    a.localpart = requiredText(type, json, "localpart");
    a.domain = requiredText(type, json, "domain");
    a.status = requiredText(type, json, "status");
    // The settings may be absent as a whole, but once present all four of their fields are
    // required, and a missing "login" fails the account too.
    const Json &settings = member(json, "clientSettings");
    if (!settings.is_null())
        a.clientSettings = MailClientSettings::fromJson(settings);
    return a;
}

MailAvailabilityEntity MailAvailabilityEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailAvailabilityEntity";
    requireObject(type, json);
    // Filled by position as well. A reply without "available" reads as not available.
    return MailAvailabilityEntity{textOr(type, json, "localpart", {}),
                                  flag(type, json, "available"),
                                  optionalText(type, json, "reason")};
}

MailFolderEntity MailFolderEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailFolderEntity";
    requireObject(type, json);
    MailFolderEntity f;
    f.path = requiredText(type, json, "path");
    f.role = textOr(type, json, "role", QStringLiteral("custom"));
    // Uses f.path as the fallback, so the path has to be read first. A folder with only the path
    // "Work/2024" gets that as its name and "custom" as its role.
    f.name = textOr(type, json, "name", f.path);
    f.total = optionalNumber(type, json, "total").value_or(0);
    f.unseen = optionalNumber(type, json, "unseen").value_or(0);
    return f;
}

MailListItemEntity MailListItemEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailListItemEntity";
    requireObject(type, json);
    MailListItemEntity m;
    // The only field a list entry must have; a message without a sender or subject still gets its
    // row, with empty texts.
    m.uid = requiredNumber(type, json, "uid");
    m.from = textOr(type, json, "from", {});
    m.fromAddress = textOr(type, json, "fromAddress", {});
    m.subject = textOr(type, json, "subject", {});
    m.date = messageDate(json);
    m.seen = flag(type, json, "seen");
    m.snippet = textOr(type, json, "snippet", {});
    m.hasAttachments = flag(type, json, "hasAttachments");
    return m;
}

MailPage MailPage::fromJson(const Json &json)
{
    constexpr const char *type = "MailPage";
    requireObject(type, json);
    MailPage page;
    const Json &items = member(json, "items");
    // A page without "items" is an empty page, while "items" of another type is an error.
    if (!items.is_null()) {
        if (!items.is_array())
            badField(type, "items", items);
        page.items.reserve(items.size());
        for (const Json &item : items)
            page.items.push_back(MailListItemEntity::fromJson(item));
    }
    // Stays empty when missing instead of becoming 0, unlike the folder counts.
    page.nextCursor = optionalNumber(type, json, "nextCursor");
    return page;
}

MailAttachmentEntity MailAttachmentEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailAttachmentEntity";
    requireObject(type, json);
    MailAttachmentEntity a;
    a.index = requiredNumber(type, json, "index");
    a.filename = textOr(type, json, "filename", QStringLiteral("attachment"));
    a.contentType = optionalText(type, json, "contentType");
    // An unknown size stays empty, so it can be told from an attachment of 0 bytes.
    a.size = optionalNumber(type, json, "size");
    return a;
}

MailMessageEntity MailMessageEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailMessageEntity";
    requireObject(type, json);
    MailMessageEntity m;
    m.uid = requiredNumber(type, json, "uid");
    m.from = textOr(type, json, "from", {});
    m.to = textOr(type, json, "to", {});
    m.subject = textOr(type, json, "subject", {});
    m.date = messageDate(json);
    m.messageId = optionalText(type, json, "messageId");
    // Kept optional, so a message with no HTML body differs from one with an empty body; the plain
    // text falls back to "" instead.
    m.html = optionalText(type, json, "html");
    m.text = textOr(type, json, "text", {});
    const Json &attachments = member(json, "attachments");
    if (!attachments.is_null()) {
        if (!attachments.is_array())
            badField(type, "attachments", attachments);
        for (const Json &a : attachments)
            m.attachments.push_back(MailAttachmentEntity::fromJson(a));
    }
    return m;
}

MailAppPasswordEntity MailAppPasswordEntity::fromJson(const Json &json)
{
    constexpr const char *type = "MailAppPasswordEntity";
    requireObject(type, json);
    MailAppPasswordEntity p;
    p.id = requiredText(type, json, "id");
    p.label = textOr(type, json, "label", {});
    // A missing date stays empty here, whereas messageDate() would put in the current time.
    p.createdAt = optionalDate(json, "createdAt");
    p.password = optionalText(type, json, "password");
    return p;
}

// Null is refused, unlike a null "items" in MailPage, and one bad entry throws away the whole
// list.
std::vector<MailAppPasswordEntity> MailAppPasswordEntity::listFromJson(const Json &json)
{
    if (!json.is_array())
        throw JsonFormatError("MailAppPasswordEntity list: expected an array");
    std::vector<MailAppPasswordEntity> out;
    out.reserve(json.size());
    for (const Json &p : json)
        out.push_back(fromJson(p));
    return out;
}

QString mailDomain()
{
    // The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
    return QStringLiteral(ORVEL_MAIL_DOMAIN);
}

// The role decides, not the name: a folder named "INBOX" with the role "inbox" gets the translated
// text. Roles are matched in exact lower case, and "custom" or an unknown role shows the folder's
// own name.
QString mailFolderDisplayName(const MailFolderEntity &folder, const AppLocalizations &texts)
{
    if (folder.role == u"inbox")
        return texts.mailFolderInbox();
    if (folder.role == u"sent")
        return texts.mailFolderSent();
    if (folder.role == u"drafts")
        return texts.mailFolderDrafts();
    if (folder.role == u"junk")
        return texts.mailFolderJunk();
    if (folder.role == u"trash")
        return texts.mailFolderTrash();
    return folder.name;
}

// Tests the same five roles as mailFolderDisplayName, so a new role needs a branch in both.
QString mailFolderIcon(const MailFolderEntity &folder)
{
    if (folder.role == u"inbox")
        return QStringLiteral("inbox");
    if (folder.role == u"sent")
        return QStringLiteral("send");
    if (folder.role == u"drafts")
        return QStringLiteral("drafts");
    if (folder.role == u"junk")
        return QStringLiteral("report");
    if (folder.role == u"trash")
        return QStringLiteral("delete");
    return QStringLiteral("folder");
}

bool isMailAccountMissing(const std::exception &error)
{
    // The pointer form of the cast gives null for an exception of another type instead of
    // throwing, and such an error is not a missing account.
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api)
        return false;
    // A 404 is enough whatever the body says. With another status, such as 400, the answer is true
    // only if the body's "code" is "mail_account_not_found"; an error without a body gives false.
    if (api->statusCode() == 404)
        return true;
    return api->data() && stringAt(*api->data(), "code") == QStringLiteral("mail_account_not_found");
}

} // namespace orvel
