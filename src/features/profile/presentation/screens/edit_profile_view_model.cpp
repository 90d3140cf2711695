/*
 * Backs the profile form and its country picker. The first loaded user is copied into the fields,
 * setters change that copy, and save turns it into a JSON map for ProfileBloc; the matching
 * updateFinished then shows a notice and, on success, closes the screen. The country list is a
 * thin model over the shared table, wrapped by a filter model for the search text. Both the list
 * and the form follow language changes, since country names depend on the interface language.
 */
#include "edit_profile_view_model.h"

#include "core/api/error_texts.h"
#include "core/utils/countries.h"
#include "features/profile/presentation/profile_bloc.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "profile_format.h"

namespace orvel {

namespace {

const AppLocalizations &editTexts()
{
    return Localization::instance().current();
}

// Keeps the part before the underscore: "ru_RU" gives "ru", and "en" stays as it is.
QString editLanguageCode()
{
    return Localization::instance().localeName().section(u'_', 0, 0);
}

// The lower bound for pickerDate and selectable; firstYear in the header repeats the year and has
// to change with it.
const QDate kEarliest(1920, 1, 1);

} // namespace

CountryListModel::CountryListModel(QObject *parent) : QAbstractListModel(parent)
{
    // Only the displayed names change. The filter compares the English and Russian names whatever
    // the language, so the visible rows stay right without filtering again.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        emit dataChanged(index(0), index(rowCount() - 1), {NameRole});
    });
}

int CountryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children, and only the root reports the table's size.
    return parent.isValid() ? 0 : int(countries().size());
}

QVariant CountryListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid or foreign indexes, which keeps the table lookup below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CountryData &row = countries().at(index.row());
    switch (role) {
    case CodeRole:
        return row.code;
    case Qt::DisplayRole:
    case NameRole:
        return row.name(editLanguageCode());
    case NameEnRole:
        return row.nameEn;
    case NameRuRole:
        return row.nameRu;
    default:
        return {};
    }
}

QHash<int, QByteArray> CountryListModel::roleNames() const
{
    return {{CodeRole, "code"}, {NameRole, "name"}, {NameEnRole, "nameEn"}, {NameRuRole, "nameRu"}};
}

CountryFilterModel::CountryFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(&m_countries);
}

void CountryFilterModel::setFilterText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Runs filterAcceptsRow again for the rows, so the new text must already be stored.
    invalidateRowsFilter();
    emit filterTextChanged();
}

QString CountryFilterModel::codeAt(int row) const
{
    // The row counts visible rows; the proxy maps it to the table. A row out of range gives an
    // empty string.
    return data(index(row, 0), CountryListModel::CodeRole).toString();
}

bool CountryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_text.isEmpty())
        return true;
    const QString needle = m_text.toLower();
    // Source rows are used as table positions, which holds as long as CountryListModel keeps the
    // table's order. A match may sit inside a word: "de" finds "Sweden".
    const CountryData &row = countries().at(sourceRow);
    return row.nameEn.toLower().contains(needle) || row.nameRu.toLower().contains(needle) ||
           row.code.toLower().contains(needle);
}

// m_bloc is read from m_deps, since the parameter has already been moved from. That relies on
// m_deps being declared before m_bloc.
EditProfileViewModel::EditProfileViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_bloc(m_deps.bloc)
{
    if (m_bloc) {
        connect(m_bloc, &ProfileBloc::stateChanged, this, &EditProfileViewModel::fillFromState);
        connect(m_bloc, &ProfileBloc::stateChanged, this, &EditProfileViewModel::changed);
        connect(m_bloc, &ProfileBloc::updateFinished, this,
                &EditProfileViewModel::onUpdateFinished);
    }
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &EditProfileViewModel::changed);
    fillFromState();
}

EditProfileViewModel::~EditProfileViewModel() = default;

void EditProfileViewModel::fillFromState()
{
    const UserEntity *user = m_bloc ? m_bloc->user() : nullptr;
    // Fills once, so later profile updates do not replace edits that are not saved yet.
    if (m_filled || !user)
        return;
    m_firstName = user->firstName.value_or(QString());
    m_lastName = user->lastName.value_or(QString());
    m_middleName = user->middleName.value_or(QString());
    m_phone = user->phone.value_or(QString());
    m_country = user->country;
    if (user->dateOfBirth)
        m_birthDate = profile_format::parseBirthDate(*user->dateOfBirth);
    m_status = user->status.value_or(QString());
    m_privacy = user->lastSeenPrivacy;
    m_filled = true;
    emit changed();
}

QString EditProfileViewModel::countryText() const
{
    // A code the table does not know is shown as empty text, while the code itself is kept.
    return m_country ? countryName(m_country, editLanguageCode()).value_or(QString()) : QString();
}

QString EditProfileViewModel::birthDateText() const
{
    return m_birthDate ? profile_format::dayMonthYear(*m_birthDate) : QString();
}

bool EditProfileViewModel::namesLocked() const
{
    // Read from the live profile and not from the filled copy, so a verification that arrives
    // while the form is open locks the names at once.
    const UserEntity *user = m_bloc ? m_bloc->user() : nullptr;
    return user && user->kycStatus == KycStatus::verified;
}

// Generates the plain text setters. Returning early on an equal value keeps a two-way QML binding
// from signalling in circles.
#define ORVEL_EDIT_SETTER(Name, member)                                                            \
    void EditProfileViewModel::Name(const QString &v)                                              \
    {                                                                                              \
        if (member == v)                                                                           \
            return;                                                                                \
        member = v;                                                                                \
        emit changed();                                                                            \
    }
ORVEL_EDIT_SETTER(setFirstName, m_firstName)
ORVEL_EDIT_SETTER(setLastName, m_lastName)
ORVEL_EDIT_SETTER(setMiddleName, m_middleName)
ORVEL_EDIT_SETTER(setPhone, m_phone)
#undef ORVEL_EDIT_SETTER

void EditProfileViewModel::setStatus(const QString &v)
{
    const QString cut = v.left(kStatusLimit);
    if (cut == m_status)
        return;
    m_status = cut;
    emit changed();
}

void EditProfileViewModel::setPrivacy(const QString &v)
{
    const QString value = v.isEmpty() ? QStringLiteral("EVERYONE") : v;
    if (value == m_privacy)
        return;
    m_privacy = value;
    emit changed();
}

void EditProfileViewModel::chooseCountry(const QString &code)
{
    m_country = code;
    emit changed();
}

QDate EditProfileViewModel::today() const
{
    // Without an injected clock the system date is used.
    return m_deps.today ? m_deps.today() : QDate::currentDate();
}

// With no birth date the picker opens at 1 January 2000. Moving the opening date into range does
// not alter m_birthDate.
QDate EditProfileViewModel::pickerDate() const
{
    // A stored date outside the picker's range opens it at the nearest end.
    const QDate initial = m_birthDate.value_or(QDate(2000, 1, 1));
    if (initial < kEarliest)
        return kEarliest;
    return initial > today() ? today() : initial;
}

bool EditProfileViewModel::selectable(int year, int month, int day) const
{
    // The picker counts months from 0 and QDate from 1. Thus (2024, 1, 29) is 29 February 2024 and
    // valid, while (2023, 1, 29) does not exist and is refused.
    const QDate date(year, month + 1, day);
    return date.isValid() && date >= kEarliest && date <= today();
}

bool EditProfileViewModel::pickDate(int year, int month, int day)
{
    // A refused date leaves the earlier choice in place and sends no signal.
    if (!selectable(year, month, day))
        return false;
    m_birthDate = QDate(year, month + 1, day);
    emit changed();
    return true;
}

// Names, status and privacy are always in the map, even when empty. Phone, country and birth date
// appear only when they have a value, the date in the form 1990-03-07.
Json EditProfileViewModel::saveMap() const
{
    Json map = Json::object();
    map["firstName"] = toStd(m_firstName.trimmed());
    map["lastName"] = toStd(m_lastName.trimmed());
    map["middleName"] = toStd(m_middleName.trimmed());
    map["status"] = toStd(m_status.trimmed());
    map["lastSeenPrivacy"] = toStd(m_privacy);
    if (const QString phone = m_phone.trimmed(); !phone.isEmpty())
        map["phone"] = toStd(phone);
    if (m_country)
        map["country"] = toStd(*m_country);
    if (m_birthDate)
        map["dateOfBirth"] = toStd(m_birthDate->toString(Qt::ISODate));
    return map;
}

void EditProfileViewModel::save()
{
    // A later save replaces the number, so only the outcome of the latest one is acted on.
    if (m_bloc)
        m_request = m_bloc->submitUpdate(saveMap());
}

void EditProfileViewModel::onUpdateFinished(quint64 request, bool ok, const QString &message)
{
    if (request != m_request)
        return;
    m_request = 0;
    // On failure the screen stays open with the entries intact, so the user can try again.
    if (!ok) {
        emit notice(resolveErrorMessage(editTexts(), message), true);
        return;
    }
    // The notice goes out before closing, because close may take down the screen that shows it;
    // nothing here touches a member after that call.
    emit notice(editTexts().profileUpdated(), false);
    if (m_deps.close)
        m_deps.close();
}

} // namespace orvel
