#pragma once

#include "features/assistant/domain/tools/assistant_session_hooks.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QVariantList>

namespace orvel {

class AppLocalizations;

// A writing tool's question as the dialog shows it, in the interface language: the action as
// its title, then each line as a label and its value, then each text that leaves the device
// set apart as a quote. Outside texts come out safe to show (shown_text.h): names on one
// line, quotes without order controls or runs of blank lines.
struct ToolQuestionText
{
    struct Row
    {
        QString label;
        QString text;
        bool quote = false;
        bool operator==(const Row &) const = default;
    };
    QString title;
    QList<Row> rows;

    // The rows for the view: {"label", "text", "quote"} each.
    QVariantList rowsForView() const;
    // Everything on one text, for tests and the log of what was asked.
    QString plain() const;
};

// `locale` formats the times (local time, the interface language's formats).
ToolQuestionText toolQuestionText(const ToolConfirmation &question, const AppLocalizations &t,
                                  const QLocale &locale);
// The line the assistant's chat keeps of how the call ended.
QString toolOutcomeLine(const ToolConfirmation &question, ToolOutcome outcome,
                        const AppLocalizations &t, const QLocale &locale);

} // namespace orvel
