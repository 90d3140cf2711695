/*
 * Maps the client's locations to screens. Page builders read path parameters, the query and the
 * in-memory extra of a NavigationState and return a PageSpec with a screen name and its arguments;
 * redirects return another location instead. appRoutes assembles the table, with the signed-in
 * sections nested in the shell, and as its last step wraps the builders so that screens get their
 * view-model factories. appRouterConfig hands the finished table to the router together with the
 * access redirect and the check for locations that have no screen.
 */
#include "app_routes.h"

#include "core/router/router.h"
#include "core/utils/url_path.h"
#include "features/oauth/oauth_module.h"

#include <QRegularExpression>

namespace orvel {

namespace {

using Args = QVariantMap;

// Leaves everything but the name and the arguments empty. attachViewModels relies on this: it
// fills in a view-model only where the builder set none.
PageSpec screen(const QString &name, Args arguments = {})
{
    return PageSpec{name, std::move(arguments), {}, {}};
}

// The builder holds its own copy of the name, since it runs on navigation, long after this call
// has returned. The page gets no arguments, so whatever the location carries in its query or extra
// is dropped here.
RouteDef plain(const QString &pattern, const QString &name, std::vector<RouteDef> children = {})
{
    return RouteDef::page(
        pattern, [name](const NavigationState &) { return screen(name); }, std::move(children));
}

// A route whose ids reach requests only as encoded segments: an id may hold "/" or "?".
RouteDef opaque(RouteDef route)
{
    route.opaqueValues = true;
    return route;
}

// Extra-map readers: a value of another type than the route expects counts as missing.
std::optional<QString> extraText(const NavigationState &s, const QString &key)
{
    // The type is compared before toString, because QVariant would turn a number into text. A
    // missing key gives an invalid variant and fails the same comparison, while an empty string
    // counts as present.
    const QVariant v = s.extraMap().value(key);
    if (v.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return v.toString();
}

// The type is checked first because QVariant would also convert text: "42" as a string counts as
// missing here, and so does a bool. The caller chooses the default.
std::optional<qint64> extraInt(const NavigationState &s, const QString &key)
{
    const QVariant v = s.extraMap().value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return qint64(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Takes a real bool only: 1 or "true" counts as missing. The optional keeps "not given" apart from
// false, so the default stays with the caller.
std::optional<bool> extraBool(const NavigationState &s, const QString &key)
{
    const QVariant v = s.extraMap().value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// A missing key and an empty value both come out as an empty string. It suits screens whose
// argument is filled in every time; where the difference matters, use putIfPresent.
QString queryText(const NavigationState &s, const QString &key)
{
    return s.query(key).value_or(QString());
}

// A missing value leaves the key out of the map altogether, so the screen keeps its own default.
// An empty string is still a value and is inserted.
void putIfPresent(Args &args, const QString &key, const std::optional<QString> &value)
{
    if (value)
        args.insert(key, *value);
}

// A whole number, optionally signed: "42", "-3".
std::optional<qint64> wholeNumber(const QString &text)
{
    // The pattern settles the shape and toLongLong the range. Empty text and "4x" fail the
    // pattern; "99999999999999999999" passes it but does not fit 64 bits, so ok turns false and
    // the result is again empty.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The variant's type depends on the value: 2147483647 is stored as an int, 2147483648 as a qint64.
// Code that reads such an argument must accept both.
QVariant asNumber(qint64 n)
{
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
        return int(n);
    return n;
}

// Reached directly and through the "/room/:code" redirect, which supplies only publicCode. The
// screen therefore has to cope with any of the optional arguments being absent.
PageSpec voiceCall(const NavigationState &s)
{
    Args args;
    for (const char *key : {"room", "convId", "callee", "calleeAvatar", "calleeId", "publicCode"})
        putIfPresent(args, QString::fromLatin1(key), s.query(QString::fromLatin1(key)));
    // The end-to-end key travels in memory; a link may still carry one in its query.
    std::optional<QString> key = extraText(s, QStringLiteral("e2ee"));
    // The query is consulted only when the extra holds no string under this key. An empty string
    // in the extra still wins over the query.
    if (!key)
        key = s.query(QStringLiteral("e2ee"));
    putIfPresent(args, QStringLiteral("e2ee"), key);
    // Only the exact value "1" means true; "true", an empty value or a missing key all give false.
    // Both flags are put in every time and are read independently of each other.
    args.insert(QStringLiteral("incoming"), s.query(QStringLiteral("incoming")) == u"1");
    args.insert(QStringLiteral("outgoing"), s.query(QStringLiteral("outgoing")) == u"1");
    return screen(QStringLiteral("VoiceCallScreen"), args);
}

// The conversation id comes from the path, so a plain link is enough to open the room. Everything
// else comes from the extra and is left out when absent or of the wrong type.
PageSpec chatRoom(const NavigationState &s)
{
    Args args{{QStringLiteral("conversationId"), s.pathParameter(QStringLiteral("id"))}};
    const QVariantMap extra = s.extraMap();
    const QVariant files = extra.value(QStringLiteral("sharedFiles"));
    // Both list types are accepted and toList brings them to one, so the screen sees a list of
    // variants either way. With any other type the key is left out, which differs from passing an
    // empty list.
    if (files.typeId() == QMetaType::QVariantList || files.typeId() == QMetaType::QStringList)
        args.insert(QStringLiteral("sharedFiles"), files.toList());
    putIfPresent(args, QStringLiteral("topicId"), extraText(s, QStringLiteral("topicId")));
    putIfPresent(args, QStringLiteral("topicTitle"), extraText(s, QStringLiteral("topicTitle")));
    putIfPresent(args, QStringLiteral("highlightMessageId"),
                 extraText(s, QStringLiteral("highlightMessageId")));
    return screen(QStringLiteral("ChatRoomScreen"), args);
}

// Used by the pages nested under the messenger's ":id". Their own patterns, such as "settings",
// have no parameter, so the id is the one matched by the parent segment.
PageSpec withConversation(const QString &name, const NavigationState &s)
{
    return screen(name,
                  {{QStringLiteral("conversationId"), s.pathParameter(QStringLiteral("id"))}});
}

// All reply and draft details come from the extra and none from the address. Opening
// "/mail/compose" without an extra gives the screen an empty argument map.
PageSpec mailCompose(const NavigationState &s)
{
    Args args;
    for (const char *key : {"replyTo", "replySubject", "replyMessageId", "draftFolder"})
        putIfPresent(args, QString::fromLatin1(key), extraText(s, QString::fromLatin1(key)));
    // The uid is left out when it is missing or not a number, never replaced by 0, so the screen
    // can tell a new message from a stored draft.
    if (const auto uid = extraInt(s, QStringLiteral("draftUid")))
        args.insert(QStringLiteral("draftUid"), asNumber(*uid));
    return screen(QStringLiteral("MailComposeScreen"), args);
}

// The inbox writes the folder form-style ("+" for a space, "%2B" for "+"), so it is read the
// same way.
QString mailFolderParameter(const NavigationState &s)
{
    // Pairs are split before decoding, so an encoded "&" or "=" stays inside its value.
    // "folder=Sent+Items" gives "Sent Items" and "folder=a%2Bb" gives "a+b". The first folder pair
    // wins. A bare "folder" without "=" is skipped and ends at INBOX, but "folder=" returns an
    // empty name.
    for (const QString &pair : s.location.query().split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && formQueryDecode(pair.left(eq)) == u"folder")
            return formQueryDecode(pair.mid(eq + 1));
    }
    return QStringLiteral("INBOX");
}

PageSpec mailMessage(const NavigationState &s)
{
    const auto uid = wholeNumber(s.pathParameter(QStringLiteral("uid")));
    // A segment that is no number shows the inbox instead of an error: "/mail/abc" builds
    // MailInboxScreen. There is no redirect, so the location itself stays as it was.
    if (!uid)
        return screen(QStringLiteral("MailInboxScreen"));
    return screen(QStringLiteral("MailDetailScreen"),
                  {{QStringLiteral("uid"), asNumber(*uid)},
                   {QStringLiteral("folder"), mailFolderParameter(s)}});
}

// Every page of the table gets the view-model factory of its screen.
void attachViewModels(std::vector<RouteDef> &routes,
                      const std::shared_ptr<const QHash<QString, ViewModelFactory>> &factories)
{
    // Walks the tree depth first and changes the routes in place. Routes without a builder are
    // left alone, but their children are still visited.
    for (RouteDef &route : routes) {
        if (route.build) {
            // The old builder is moved into the new lambda before the assignment replaces it, so
            // the wrapper owns it. The wrappers share one factory table, which lives as long as
            // any of them does.
            route.build = [build = std::move(route.build),
                           factories](const NavigationState &s) -> PageSpec {
                PageSpec spec = build(s);
                // A view-model set by the builder itself takes precedence, as with the desktop
                // shell. The lookup has to wait until the spec exists, because one route may
                // choose between screens: ":uid" under mail gives either the detail or the inbox.
                // A screen that is not in the table gets an empty factory.
                if (!spec.viewModel)
                    spec.viewModel = factories->value(spec.screen);
                return spec;
            };
        }
        attachViewModels(route.children, factories);
    }
}

} // namespace

// The two are joined as plain text, so target must not have a query of its own. Decoding the query
// first would break values that hold an encoded "&" or "=".
QString withQuery(const QString &target, const Location &location)
{
    return location.query().isEmpty() ? target : target + u'?' + location.query();
}

bool isUnroutedLocation(const Location &location)
{
    // The two prefixes need something after them: "/group-call/7" is matched, "/group-call/" alone
    // is not. The desktop callback must match as a whole path. Case is ignored in all three, and
    // the query plays no part because only the path is compared.
    const QString path = location.path();
    const auto under = [&](const QString &prefix) {
        return path.size() > prefix.size() && path.startsWith(prefix, Qt::CaseInsensitive);
    };
    return under(QStringLiteral("/group-call/")) || under(QStringLiteral("/oauth/consent/")) ||
           path.compare(QStringLiteral("/oauth/desktop-callback"), Qt::CaseInsensitive) == 0;
}

std::vector<RouteDef> appRoutes(const AppRouteDeps &deps)
{
    // Built first because the list is moved into the shell route below. Entries at this level
    // spell out the full path, while nested ones give only their own part: "edit" under
    // "/dashboard/profile". Under the messenger, the fixed names come before ":id"; in a table
    // tried in order, ":id" would otherwise take "search" as a conversation.
    std::vector<RouteDef> shellChildren{
        plain(QStringLiteral("/dashboard/assistant"), QStringLiteral("AssistantScreen")),
        plain(QStringLiteral("/dashboard/contacts"), QStringLiteral("ContactsScreen")),
        plain(QStringLiteral("/dashboard/notes"), QStringLiteral("NotesScreen")),
        plain(QStringLiteral("/dashboard/calendar"), QStringLiteral("CalendarScreen")),
        plain(QStringLiteral("/dashboard/profile"), QStringLiteral("ProfileScreen"),
              {plain(QStringLiteral("sections"), QStringLiteral("ProfileSectionsScreen")),
               plain(QStringLiteral("edit"), QStringLiteral("EditProfileScreen")),
               plain(QStringLiteral("ai-twin"), QStringLiteral("AiTwinScreen"))}),
        plain(QStringLiteral("/dashboard/kyc"), QStringLiteral("KycScreen")),
        plain(QStringLiteral("/dashboard/organization"), QStringLiteral("OrganizationListScreen"),
              {opaque(RouteDef::page(QStringLiteral(":id"),
                                     [](const NavigationState &s) {
                                         return screen(QStringLiteral("OrganizationDetailScreen"),
                                                       {{QStringLiteral("organizationId"),
                                                         s.pathParameter(QStringLiteral("id"))}});
                                     }))}),
        plain(QStringLiteral("/dashboard/call-history"), QStringLiteral("CallHistoryScreen")),
        plain(QStringLiteral("/dashboard/sessions"), QStringLiteral("SessionsScreen")),
        RouteDef::page(QStringLiteral("/dashboard/billing/wallet"),
                       [](const NavigationState &s) {
                           Args args;
                           // Without the parameter the key stays out of the map, so the wallet
                           // screen can tell "no preference" from an empty one.
                           putIfPresent(args, QStringLiteral("preferred"),
                                        s.query(QStringLiteral("preferred")));
                           return screen(QStringLiteral("WalletScreen"), args);
                       }),
        plain(QStringLiteral("/dashboard/billing/transactions"),
              QStringLiteral("TransactionsScreen")),
        plain(QStringLiteral("/dashboard/billing/pricebook"), QStringLiteral("PricebookScreen")),
        plain(QStringLiteral("/dashboard/settings/ai-toggles"), QStringLiteral("AiTogglesScreen")),
        plain(QStringLiteral("/dashboard/settings"), QStringLiteral("SettingsScreen"),
              {plain(QStringLiteral("wallpaper"), QStringLiteral("WallpaperPickerScreen"))}),
        RouteDef::page(QStringLiteral("/dashboard/user/:userId"),
                       [](const NavigationState &s) {
                           return screen(QStringLiteral("UserProfileScreen"),
                                         {{QStringLiteral("userId"),
                                           s.pathParameter(QStringLiteral("userId"))}});
                       }),
        plain(QStringLiteral("/dashboard/messenger"), QStringLiteral("ConversationsScreen"),
              {plain(QStringLiteral("search"), QStringLiteral("UserSearchScreen")),
               RouteDef::page(QStringLiteral("contacts"),
                              [](const NavigationState &s) {
                                  // "tab=incoming" gives index 1; any other value, or none, gives
                                  // index 0.
                                  const bool incoming =
                                      s.query(QStringLiteral("tab")) == u"incoming";
                                  return screen(QStringLiteral("ContactRequestsScreen"),
                                                {{QStringLiteral("initialTab"), incoming ? 1 : 0}});
                              }),
               plain(QStringLiteral("create-group"), QStringLiteral("CreateGroupScreen")),
               plain(QStringLiteral("channels"), QStringLiteral("ChannelDirectoryScreen")),
               RouteDef::page(QStringLiteral(":id"), chatRoom,
                              {RouteDef::page(QStringLiteral("settings"),
                                              [](const NavigationState &s) {
                                                  return withConversation(
                                                      QStringLiteral("GroupSettingsScreen"), s);
                                              }),
                               RouteDef::page(QStringLiteral("add-members"),
                                              [](const NavigationState &s) {
                                                  return withConversation(
                                                      QStringLiteral("AddGroupMembersScreen"), s);
                                              }),
                               RouteDef::page(QStringLiteral("channel-settings"),
                                              [](const NavigationState &s) {
                                                  return withConversation(
                                                      QStringLiteral("ChannelSettingsScreen"), s);
                                              })})}),
        plain(QStringLiteral("/mail"), QStringLiteral("MailInboxScreen"),
              {RouteDef::page(QStringLiteral("compose"), mailCompose),
               plain(QStringLiteral("app-passwords"), QStringLiteral("MailAppPasswordsScreen")),
               RouteDef::page(QStringLiteral(":uid"), mailMessage)}),
    };

    // The callbacks are copied into locals because the lambda below runs on later navigations,
    // when the deps reference may no longer be valid. Capturing deps by reference would leave it
    // dangling.
    const auto messenger = deps.messengerBloc;
    const auto balance = deps.globalBalanceBloc;
    const auto makeShellController = deps.makeDesktopShellController;
    RouteDef shell = RouteDef::shell(
        [messenger, balance, makeShellController](const NavigationState &s) {
            // Only the path is passed on, without the query, so the shell cannot see query values
            // through this argument.
            PageSpec frame = screen(QStringLiteral("DesktopShell"),
                                    {{QStringLiteral("location"), s.location.path()}});
            // Lent, never owned: both outlive the shell.
            frame.providers.push_back({QStringLiteral("MessengerBloc"), messenger, {}});
            frame.providers.push_back({QStringLiteral("BalanceBloc"), balance, {}});
            // One per shell instance, owned by its page.
            frame.viewModel = [makeShellController](RoutePage &) -> std::unique_ptr<QObject> {
                // Calling an empty std::function would throw, so an unset callback gives a null
                // controller. The factory itself is set in either case, which means
                // attachViewModels never replaces it with an entry for "DesktopShell".
                return makeShellController ? makeShellController() : nullptr;
            };
            return frame;
        },
        std::move(shellChildren));

    const auto makeOAuthBloc = deps.makeOAuthAuthorizeBloc;
    // These entries stand beside the shell, not inside it. That includes some whose path begins
    // with "/dashboard/", such as voice, verify-email and settings/devices: the path alone does
    // not tell whether a page is framed by the shell.
    std::vector<RouteDef> routes{
        plain(QStringLiteral("/agent-shell"), QStringLiteral("AgentShellHomeScreen")),
        plain(QStringLiteral("/splash"), QStringLiteral("SplashScreen")),
        plain(QStringLiteral("/onboarding"), QStringLiteral("OnboardingDesktopScreen")),
        // Why sign-in is shown, when the client brought the user there itself.
        RouteDef::page(QStringLiteral("/auth/login"),
                       [](const NavigationState &s) {
                           // The reason is passed through with whatever type it has. When there is
                           // none the argument is left out, so an ordinary visit to the sign-in
                           // page carries no reason at all.
                           const QVariant reason = s.extraMap().value(QStringLiteral("reason"));
                           if (!reason.isValid())
                               return screen(QStringLiteral("LoginScreen"));
                           return screen(QStringLiteral("LoginScreen"),
                                         {{QStringLiteral("reason"), reason}});
                       }),
        plain(QStringLiteral("/auth/forgot-password"), QStringLiteral("ForgotPasswordScreen")),
        RouteDef::page(QStringLiteral("/dashboard/profile/verify-email"),
                       [](const NavigationState &s) {
                           // The address is taken from the extra only. If it is missing or not a
                           // string the screen still opens, with an empty email.
                           return screen(
                               QStringLiteral("VerifyEmailScreen"),
                               {{QStringLiteral("email"),
                                 extraText(s, QStringLiteral("email")).value_or(QString())}});
                       }),
        plain(QStringLiteral("/auth/register"), QStringLiteral("RegisterScreen")),
        RouteDef::page(
            QStringLiteral("/auth/2fa"),
            [](const NavigationState &s) {
                // The challenge token is read from the extra alone; one written into the query is
                // ignored. A visit without it still builds the screen, with an empty token.
                return screen(
                    QStringLiteral("TwoFAScreen"),
                    {{QStringLiteral("challengeToken"),
                      extraText(s, QStringLiteral("challengeToken")).value_or(QString())}});
            }),
        RouteDef::page(
            QStringLiteral("/auth/device-approval"),
            [](const NavigationState &s) {
                // Each argument falls back on its own, so the screen receives all four every time.
                // An extra holding only expiresIn = 120 gives an empty token, 0 approvers, no
                // email and 120; with expiresIn missing, or given as text, the value is 600.
                return screen(QStringLiteral("DeviceApprovalWaitingScreen"),
                              {{QStringLiteral("approvalToken"),
                                extraText(s, QStringLiteral("approvalToken")).value_or(QString())},
                               {QStringLiteral("approverCount"),
                                asNumber(extraInt(s, QStringLiteral("approverCount")).value_or(0))},
                               {QStringLiteral("emailAvailable"),
                                extraBool(s, QStringLiteral("emailAvailable")).value_or(false)},
                               {QStringLiteral("expiresIn"),
                                asNumber(extraInt(s, QStringLiteral("expiresIn")).value_or(600))}});
            }),
        plain(QStringLiteral("/dashboard/settings/devices"),
              QStringLiteral("TrustedDevicesScreen")),
        RouteDef::page(QStringLiteral("/auth/device-approval-request"),
                       [](const NavigationState &s) {
                           // Unlike the waiting page above, this one reads the query, so a link
                           // alone can fill it. All four keys are set, with an empty string for
                           // those the link lacks.
                           Args args;
                           for (const char *key : {"approvalId", "deviceInfo", "ip", "location"})
                               args.insert(QString::fromLatin1(key),
                                           queryText(s, QString::fromLatin1(key)));
                           return screen(QStringLiteral("DeviceApprovalRequestScreen"), args);
                       }),
        plain(QStringLiteral("/auth/pin-setup"), QStringLiteral("PinSetupScreen")),
        plain(QStringLiteral("/auth/pin-entry"), QStringLiteral("PinEntryScreen")),
        RouteDef::page(QStringLiteral("/chat-invite/:code"),
                       [](const NavigationState &s) {
                           return screen(
                               QStringLiteral("ChatInviteScreen"),
                               {{QStringLiteral("code"), s.pathParameter(QStringLiteral("code"))}});
                       }),
        RouteDef::page(QStringLiteral("/invite"),
                       [](const NavigationState &s) {
                           // A link without a token still opens the screen, which then has to deal
                           // with an empty string.
                           return screen(
                               QStringLiteral("InviteScreen"),
                               {{QStringLiteral("token"), queryText(s, QStringLiteral("token"))}});
                       }),
        RouteDef::page(
            QStringLiteral("/oauth/authorize"),
            [makeOAuthBloc](const NavigationState &s) { return oauthAuthorizePage(s, makeOAuthBloc); }),
        RouteDef::redirectTo(QStringLiteral("/room/:code"),
                             [](const NavigationState &s) {
                                 // The code is one query value, whatever it holds.
                                 return buildLocation(QStringLiteral("/dashboard/voice"),
                                                      {{QStringLiteral("publicCode"),
                                                        s.pathParameter(QStringLiteral("code"))}});
                             }),
        RouteDef::page(QStringLiteral("/dashboard/voice"), voiceCall),
        RouteDef::page(QStringLiteral("/share-target"),
                       [](const NavigationState &s) {
                           // Here the extra is the list itself, not a map with a key as in
                           // chatRoom. Only a QVariantList is taken; any other type, or no extra,
                           // opens the screen with an empty list.
                           const QVariant files = s.extra;
                           const bool isList = files.typeId() == QMetaType::QVariantList;
                           return screen(QStringLiteral("ShareTargetScreen"),
                                         {{QStringLiteral("files"),
                                           isList ? files.toList() : QVariantList()}});
                       }),
        RouteDef::page(
            QStringLiteral("/kyc/webview"),
            [](const NavigationState &s) {
                // The extra is the address itself, not a map. The exact type check keeps other
                // values from being converted to text, so they end up as an empty address.
                const QString url = s.extra.metaType() == QMetaType::fromType<QString>()
                                        ? s.extra.toString()
                                        : QString();
                // An empty address leads to a notice page, so the web view screen is never built
                // without one.
                if (url.isEmpty())
                    return screen(QStringLiteral("NoticePage"),
                                  {{QStringLiteral("text"), QStringLiteral("KYC URL не передан")}});
                return screen(QStringLiteral("KycWebViewScreen"), {{QStringLiteral("url"), url}});
            }),
        RouteDef::redirectTo(QStringLiteral("/billing/wallet"),
                             [](const NavigationState &s) {
                                 // Carrying the query over keeps its values for the target page:
                                 // "/billing/wallet?preferred=x" becomes
                                 // "/dashboard/billing/wallet?preferred=x", where the wallet
                                 // builder reads preferred. The short paths below work the same
                                 // way.
                                 return withQuery(QStringLiteral("/dashboard/billing/wallet"),
                                                  s.location);
                             }),
        RouteDef::redirectTo(QStringLiteral("/billing/transactions"),
                             [](const NavigationState &s) {
                                 return withQuery(QStringLiteral("/dashboard/billing/transactions"),
                                                  s.location);
                             }),
        RouteDef::redirectTo(QStringLiteral("/billing/pricebook"),
                             [](const NavigationState &s) {
                                 return withQuery(QStringLiteral("/dashboard/billing/pricebook"),
                                                  s.location);
                             }),
        RouteDef::redirectTo(QStringLiteral("/settings/ai-toggles"),
                             [](const NavigationState &s) {
                                 return withQuery(QStringLiteral("/dashboard/settings/ai-toggles"),
                                                  s.location);
                             }),
        plain(QStringLiteral("/profile/ai-twin"), QStringLiteral("AiTwinScreen")),
        std::move(shell),
        plain(QStringLiteral("/mail-setup"), QStringLiteral("MailAddressSetupScreen")),
    };
    // Done last, when the shell and its children are in the list, so that one walk reaches them
    // all. The factories are copied once here; later changes to deps.viewModels do not affect this
    // table. With no factories the builders stay unwrapped.
    if (!deps.viewModels.isEmpty())
        attachViewModels(routes,
                         std::make_shared<const QHash<QString, ViewModelFactory>>(deps.viewModels));
    return routes;
}

// deps is only read during the call, but the callbacks copied from it are called on later
// navigations. Whatever they refer to must therefore live as long as the router that uses this
// configuration.
RouterConfig appRouterConfig(const AppRouteDeps &deps, GlobalRedirect globalRedirect,
                             std::function<QUrl(const QString &screen)> componentFor)
{
    RouterConfig config;
    config.routes = appRoutes(deps);
    config.initialLocation = QStringLiteral("/splash");
    // Each redirect in the table lands directly on a page route, as "/room/x" does on
    // "/dashboard/voice", so the table alone needs one step. A new redirect that points at another
    // redirect would make the chain longer.
    config.redirectLimit = 5;
    config.globalRedirect = std::move(globalRedirect);
    config.isUnrouted = isUnroutedLocation;
    config.componentFor = std::move(componentFor);
    return config;
}

} // namespace orvel
