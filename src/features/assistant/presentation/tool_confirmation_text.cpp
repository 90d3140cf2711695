/*
 * Turns a tool call that waits for the user's consent into the words shown for it.
 * toolQuestionText() takes the title from the action, then makes one row of each line and after
 * them one quoted row of each quote, keeping the order the question gives. toolOutcomeLine()
 * starts from the same rows and cuts them down to a short report for the chat, so dialog and chat
 * name an action in the same words. Nothing is kept between calls: the wording comes from the
 * localizations passed in and the time formats from the locale.
 */
#include "features/assistant/presentation/tool_confirmation_text.h"

#include "core/utils/outside_text.h"
#include "core/utils/shown_text.h"
#include "l10n/app_localizations.h"

#include <QVariantMap>

namespace orvel {

namespace {

// A line of the chat carries only the start of a long text; the dialog shows it whole.
constexpr qsizetype kLineQuoteUnits = 120;

QString title(ToolAction action, const AppLocalizations &t)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // at an action added to ToolAction but not here.
    switch (action) {
    case ToolAction::SendMessage: return t.assistantDoSendMessage();
    case ToolAction::ReplyToNotification: return t.assistantDoReplyToNotification();
    case ToolAction::SendRoomChat: return t.assistantDoSendRoomChat();
    case ToolAction::AskAnalyst: return t.assistantDoAskAnalyst();
    case ToolAction::ForwardMessages: return t.assistantDoForwardMessages();
    case ToolAction::React: return t.assistantDoReact();
    case ToolAction::DeleteMessage: return t.assistantDoDeleteMessage();
    case ToolAction::ArchiveChat: return t.assistantDoArchiveChat();
    case ToolAction::UnarchiveChat: return t.assistantDoUnarchiveChat();
    case ToolAction::PinChat: return t.assistantDoPinChat();
    case ToolAction::UnpinChat: return t.assistantDoUnpinChat();
    case ToolAction::PinMessage: return t.assistantDoPinMessage();
    case ToolAction::UnpinMessage: return t.assistantDoUnpinMessage();
    case ToolAction::SendContactRequest: return t.assistantDoSendContactRequest();
    case ToolAction::AcceptContactRequest: return t.assistantDoAcceptContactRequest();
    case ToolAction::RejectContactRequest: return t.assistantDoRejectContactRequest();
    case ToolAction::RemoveContact: return t.assistantDoRemoveContact();
    case ToolAction::Block: return t.assistantDoBlock();
    case ToolAction::Unblock: return t.assistantDoUnblock();
    case ToolAction::CreateGroup: return t.assistantDoCreateGroup();
    case ToolAction::AddGroupMember: return t.assistantDoAddGroupMember();
    case ToolAction::RemoveGroupMember: return t.assistantDoRemoveGroupMember();
    case ToolAction::CreateNote: return t.assistantDoCreateNote();
    case ToolAction::DeleteNote: return t.assistantDoDeleteNote();
    case ToolAction::CreateEvent: return t.assistantDoCreateEvent();
    case ToolAction::CreateCallEvent: return t.assistantDoCreateCallEvent();
    case ToolAction::CreateReminder: return t.assistantDoCreateReminder();
    case ToolAction::DeleteEvent: return t.assistantDoDeleteEvent();
    case ToolAction::SetPreferredName: return t.assistantDoSetPreferredName();
    case ToolAction::UpdateProfile: return t.assistantDoUpdateProfile();
    case ToolAction::SaveSection: return t.assistantDoSaveSection();
    case ToolAction::DeleteSection: return t.assistantDoDeleteSection();
    case ToolAction::EnableFeature: return t.assistantDoEnableFeature();
    case ToolAction::DisableFeature: return t.assistantDoDisableFeature();
    case ToolAction::SetTheme: return t.assistantDoSetTheme();
    case ToolAction::SetLanguage: return t.assistantDoSetLanguage();
    case ToolAction::DisableBiometric: return t.assistantDoDisableBiometric();
    case ToolAction::EndDeviceSession: return t.assistantDoEndDeviceSession();
    case ToolAction::TranscribeMeeting: return t.assistantDoTranscribeMeeting();
    case ToolAction::TranscribeVoiceMessage: return t.assistantDoTranscribeVoiceMessage();
    case ToolAction::SendMail: return t.assistantDoSendMail();
    case ToolAction::ReplyToMail: return t.assistantDoReplyToMail();
    case ToolAction::CreateMailAppPassword: return t.assistantDoCreateMailAppPassword();
    case ToolAction::WebSearch: return t.assistantDoWebSearch();
    case ToolAction::AgentTask: return t.assistantDoAgentTask();
    }
    // Reached only by a value without a case above; the title is then empty while the rows are
    // still built.
    return {};
}

// The conversion to local time comes before the split into date and time, so both halves belong to
// the same local day. For example, 22:30 UTC on the 4th, read in a zone three hours ahead, gives
// the date of the 5th and 01:30.
QString time(const QDateTime &at, const QLocale &locale)
{
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// Maps a section's code to the name the profile page uses for it. The match is exact and minds the
// case; a code not listed comes back unchanged, so the row still has a value.
QString sectionLabel(const QString &type, const AppLocalizations &t)
{
    if (type == u"VALUES") return t.aboutMeCoreValues();
    if (type == u"WORLDVIEW") return t.aboutMeWorldview();
    if (type == u"SKILLS") return t.aboutMeSkills();
    if (type == u"INTERESTS") return t.aboutMeInterests();
    if (type == u"DESIRES") return t.aboutMeDesires();
    if (type == u"BACKGROUND") return t.aboutMeBackground();
    if (type == u"LIKES") return t.aboutMeLikes();
    if (type == u"DISLIKES") return t.aboutMeDislikes();
    return type;
}

// Works like sectionLabel(): exact codes, and an unlisted one is returned as it came.
QString visibilityLabel(const QString &code, const AppLocalizations &t)
{
    if (code == u"PUBLIC") return t.aboutMeVisibilityEveryone();
    if (code == u"CONTACTS") return t.aboutMeVisibilityContacts();
    if (code == u"PRIVATE") return t.aboutMeVisibilityOnlyMe();
    return code;
}

// Takes its wording from the billing texts, so a feature has one name in both places. An unlisted
// key is returned unchanged.
QString featureLabel(const QString &key, const AppLocalizations &t)
{
    if (key == u"voice_assistant") return t.billingFeatureVoiceAssistant();
    if (key == u"web_search") return t.billingFeatureWebSearch();
    if (key == u"ai_twin") return t.billingFeatureAiTwin();
    if (key == u"outbound_call") return t.billingFeatureOutboundCall();
    if (key == u"whisper_transcribe") return t.billingFeatureWhisperTranscribe();
    if (key == u"meeting_summary") return t.billingFeatureMeetingSummary();
    return key;
}

// Unlike the labels above, this one has no pass-through: whatever is neither "dark" nor "system",
// an empty string included, reads as the light theme.
QString themeLabel(const QString &theme, const AppLocalizations &t)
{
    if (theme == u"dark") return t.themeDark();
    if (theme == u"system") return t.themeSystem();
    return t.themeLight();
}

QString profileFieldLabel(const QString &key, const AppLocalizations &t)
{
    // Known keys reuse the form's own field names. Any other key is placed inside a general label,
    // and goes through shownValue() first because it then becomes part of the label's text.
    if (key == u"firstName") return t.firstName();
    if (key == u"lastName") return t.lastName();
    if (key == u"middleName") return t.middleName();
    if (key == u"phone") return t.phone();
    return t.assistantAskProfileField(shownValue(key));
}

// Every value of the dialog is shown whole: it is what the user agrees to send.
ToolQuestionText::Row row(const QString &label, const QString &text)
{
    return {label, shownValue(text), false};
}

// A list (recipients, members, invitees): one entry a line, a repeated one with how many
// times it goes, and the label with how many go in all.
ToolQuestionText::Row listRow(const QString &label, const QuestionLine &line,
                              const AppLocalizations &t)
{
    // A line given as one text is a list of that one entry.
    const QList<QuestionItem> items =
        line.items.isEmpty() && !line.text.isEmpty() ? QList{QuestionItem{line.text, 1}} : line.items;
    // Counts what goes out, not the entries. An item "a" once and an item "b" twice give a total
    // of 3, two lines of text, and the repeat note on "b" alone.
    qint64 total = 0;
    QStringList entries;
    for (const QuestionItem &item : items) {
        total += item.times;
        const QString value = shownValue(item.text);
        entries << (item.times > 1 ? t.assistantAskRepeated(value, item.times) : value);
    }
    // The test is on the total, so a single entry that goes three times still gets a counted label
    // with 3. One entry that goes once keeps the plain label, and an empty list gives a plain
    // label with empty text.
    return {total > 1 ? t.assistantAskCounted(label, total) : label, entries.join(u'\n'), false};
}

// Picks the label by the field and the way its value is read: free text through row(), lists
// through listRow(), codes through their label functions, times through time(). None of the rows
// made here is a quote, which is how toolOutcomeLine() tells them from the quoted texts.
ToolQuestionText::Row lineRow(const QuestionLine &line, const AppLocalizations &t,
                              const QLocale &locale)
{
    switch (line.field) {
    case QuestionField::Chat: return row(t.assistantAskChat(), line.text);
    case QuestionField::Group: return row(t.assistantAskGroup(), line.text);
    case QuestionField::Channel: return row(t.assistantAskChannel(), line.text);
    // The value is the app's own title for this chat; line.text is not read.
    case QuestionField::SavedMessages:
        return {t.assistantAskConversation(), t.savedTitle(), false};
    case QuestionField::Conversation: return row(t.assistantAskConversation(), line.text);
    case QuestionField::Person: return row(t.assistantAskPerson(), line.text);
    case QuestionField::Members: return listRow(t.assistantAskMembers(), line, t);
    case QuestionField::Invitees: return listRow(t.assistantAskInvitees(), line, t);
    case QuestionField::RequestFrom: return row(t.assistantAskRequestFrom(), line.text);
    case QuestionField::App: return row(t.assistantAskApp(), line.text);
    // Here too the value is a fixed phrase, and line.text is not read.
    case QuestionField::CallChat:
        return {t.assistantAskConversation(), t.assistantAskCurrentCallChat(), false};
    case QuestionField::Recipient: return listRow(t.assistantAskRecipient(), line, t);
    case QuestionField::Subject: return row(t.assistantAskSubject(), line.text);
    // Both fields share one label, so the user sees no difference between them.
    case QuestionField::Title:
    case QuestionField::Label: return row(t.assistantAskTitle(), line.text);
    // The three times differ only in their label, so they share the formatting below.
    case QuestionField::Start:
    case QuestionField::End:
    case QuestionField::Reminder: {
        const QString label = line.field == QuestionField::Start ? t.assistantAskStart()
                              : line.field == QuestionField::End ? t.assistantAskEnd()
                                                                 : t.assistantAskReminder();
        // When the line carries no time, its text is shown instead, so the user still sees what
        // was given for this field.
        return {label, line.time ? time(*line.time, locale) : shownValue(line.text), false};
    }
    case QuestionField::Reaction: return row(t.assistantAskReaction(), line.text);
    case QuestionField::Name: return row(t.assistantAskName(), line.text);
    case QuestionField::Section:
        return {t.assistantAskSection(), sectionLabel(line.text, t), false};
    case QuestionField::Visibility:
        return {t.aboutMeVisibility(), visibilityLabel(line.text, t), false};
    case QuestionField::Feature:
        return {t.assistantAskFeature(), featureLabel(line.text, t), false};
    case QuestionField::Theme: return {t.assistantAskTheme(), themeLabel(line.text, t), false};
    case QuestionField::Language: {
        // Shows a language under its own name, so "ru" gives "русский", and the first letter is
        // then raised to make "Русский".
        QString name = QLocale(line.text).nativeLanguageName();
        // The check must stay: name[0] on an empty string is out of range. With no name found, the
        // row below shows the code itself.
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        return {t.assistantAskLanguage(), name.isEmpty() ? line.text : name, false};
    }
    case QuestionField::Device: return row(t.assistantAskDevice(), line.text);
    case QuestionField::Meeting: return row(t.assistantAskMeeting(), line.text);
    case QuestionField::Message: return row(t.assistantQuoteMessage(), line.text);
    // The one field that reads line.key: the key chooses the label, and line.text holds the new
    // value.
    case QuestionField::ProfileField: return row(profileFieldLabel(line.key, t), line.text);
    }
    // A field without a case still gets its value shown, under an empty label, rather than being
    // dropped from what the user agrees to.
    return row(QString(), line.text);
}

// Most kinds of quote have a fixed label and return at once. Message and ReplyTo leave the switch
// instead, and their label is put together from the sender and the time.
QString quoteLabel(const QuestionQuote &quote, const AppLocalizations &t, const QLocale &locale)
{
    switch (quote.label) {
    case QuoteLabel::Text: return t.assistantQuoteText();
    case QuoteLabel::Description: return t.assistantQuoteDescription();
    case QuoteLabel::NoteText: return t.assistantQuoteNote();
    case QuoteLabel::Items: return t.assistantQuoteItems();
    case QuoteLabel::AboutText: return t.assistantQuoteAbout();
    case QuoteLabel::Query: return t.assistantQuoteQuery();
    case QuoteLabel::Task: return t.assistantQuoteTask();
    case QuoteLabel::Message:
    case QuoteLabel::ReplyTo: break;
    }
    // Who wrote the message and when: the sender by name, the user's own as such.
    QStringList parts;
    // Only a reply gets this extra first part. A reply to a named sender with a known time
    // therefore reads as three parts: the reply phrase, the name, and the date with the time.
    if (quote.label == QuoteLabel::ReplyTo)
        parts << t.assistantQuoteReplyTo();
    // The order of the tests matters: a message of the user's own is called that even when a
    // sender name came with it, and the general word is used only when there is no name. The name
    // goes through shownLine(), since a label has to stay on one line.
    parts << (quote.own                ? t.assistantQuoteYourMessage()
              : quote.from.isEmpty()   ? t.assistantQuoteMessage()
                                       : shownLine(quote.from));
    // Without a time the part is left out, so no separator dangles at the end.
    if (quote.time)
        parts << time(*quote.time, locale);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// Row is a plain struct without Qt meta-information, so QML could not read its members; a map per
// row makes them readable by name. These three keys are the contract with the view: renaming one
// here means renaming it there. The title is not among the rows and has to be passed on
// separately.
QVariantList ToolQuestionText::rowsForView() const
{
    QVariantList out;
    for (const Row &r : rows)
        out << QVariantMap{{QStringLiteral("label"), r.label},
                           {QStringLiteral("text"), r.text},
                           {QStringLiteral("quote"), r.quote}};
    return out;
}

QString ToolQuestionText::plain() const
{
    // Starts with the title, so the result has at least one line even when there are no rows. A
    // one-line value follows its label after a colon; a value "a" and "b" on two lines starts on
    // the line below the label, as a quote does.
    QStringList lines{title};
    for (const Row &r : rows)
        // A quote, or a list of one entry a line, starts below its label.
        lines << (r.quote || r.text.contains(u'\n') ? r.label + QStringLiteral(":\n") + r.text
                                                     : r.label + QStringLiteral(": ") + r.text);
    return lines.join(u'\n');
}

ToolQuestionText toolQuestionText(const ToolConfirmation &question, const AppLocalizations &t,
                                  const QLocale &locale)
{
    ToolQuestionText out;
    // The local function title() is called here; the member of the same name is reached through
    // out.
    out.title = title(question.action, t);
    for (const QuestionLine &line : question.lines)
        out.rows << lineRow(line, t, locale);
    // Quotes are added after all lines, wherever they stood in the question. They go through
    // shownBlock(), not shownValue(), and carry the true flag that rowsForView(), plain() and
    // toolOutcomeLine() all depend on.
    for (const QuestionQuote &quote : question.quotes)
        out.rows << ToolQuestionText::Row{quoteLabel(quote, t, locale), shownBlock(quote.text),
                                          true};
    return out;
}

// Builds the full question again and keeps three things: the title, the first plain row and the
// first quote. With recipients "a" and "b", a subject and a text, the report holds the title, "a,
// b" and, below it, the start of the text; the subject is left out.
QString toolOutcomeLine(const ToolConfirmation &question, ToolOutcome outcome,
                        const AppLocalizations &t, const QLocale &locale)
{
    const ToolQuestionText text = toolQuestionText(question, t, locale);
    QString what = text.title;
    // The first thing named, whole (a list on one line: no recipient left out of what is
    // reported), and the start of the first text: enough to find it again.
    for (const ToolQuestionText::Row &r : text.rows) {
        // Stops at the first plain row, so the order of question.lines decides what the report
        // names. If there is none, the title stands alone without a dash.
        if (!r.quote) {
            // listRow() puts each entry on its own line; splitting there and joining with commas
            // turns "a" over "b" into "a, b". A value of one line passes through unchanged.
            what += QStringLiteral(" — ") + r.text.split(u'\n').join(QStringLiteral(", "));
            break;
        }
    }
    // On a line of its own and without quote marks around it, so a link at its end stays
    // the link it is.
    for (const ToolQuestionText::Row &r : text.rows) {
        // Only the first quote is used, and its label is left out. A question without quotes adds
        // no line break.
        if (r.quote) {
            // The text has been through shownBlock() and may still span lines; shownLine() brings
            // it to one line, with kLineQuoteUnits as its limit.
            what += u'\n' + shownLine(r.text, kLineQuoteUnits);
            break;
        }
    }
    switch (outcome) {
    case ToolOutcome::Done: return t.assistantToolDone(what);
    case ToolOutcome::Declined: return t.assistantToolDeclined(what);
    case ToolOutcome::Refused: return t.assistantToolRefused(what);
    // Failed leaves the switch to share the last return with any value not listed, so an unknown
    // outcome is never reported as done.
    case ToolOutcome::Failed: break;
    }
    return t.assistantToolFailed(what);
}

} // namespace orvel
