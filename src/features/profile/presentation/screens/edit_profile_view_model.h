#pragma once

#include "core/utils/json.h"

#include <QAbstractListModel>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace orvel {

class Clock;
class ProfileBloc;

// The 196 countries in table order; the name role is in the interface language.
class CountryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { CodeRole = Qt::UserRole + 1, NameRole, NameEnRole, NameRuRole };
    Q_ENUM(Role)
    explicit CountryListModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The picker's rows: every country for an empty text, else those whose English name, Russian
// name or code contains the text, each compared in lower case (the text is not trimmed).
class CountryFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the editing screen")
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
public:
    explicit CountryFilterModel(QObject *parent = nullptr);
    QString filterText() const { return m_text; }
    void setFilterText(const QString &text);
    // The code of a visible row.
    Q_INVOKABLE QString codeAt(int row) const;

signals:
    void filterTextChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    CountryListModel m_countries;
    QString m_text;
};

// The profile form: filled once from the first loaded profile, names locked for a verified
// user, the save map, and the save's own outcome (a success closes the screen).
class EditProfileViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the editing route")
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY changed)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY changed)
    Q_PROPERTY(QString middleName READ middleName WRITE setMiddleName NOTIFY changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(QString privacy READ privacy WRITE setPrivacy NOTIFY changed)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    Q_PROPERTY(QString countryText READ countryText NOTIFY changed)
    Q_PROPERTY(QString birthDateText READ birthDateText NOTIFY changed)
    Q_PROPERTY(bool namesLocked READ namesLocked NOTIFY changed)
    Q_PROPERTY(bool filled READ filled NOTIFY changed)
    Q_PROPERTY(orvel::CountryFilterModel *countries READ countries CONSTANT)
    // The picker's bounds and the month it opens at, as numbers (no dates in the views).
    Q_PROPERTY(int pickerYear READ pickerYear NOTIFY changed)
    Q_PROPERTY(int pickerMonth READ pickerMonth NOTIFY changed) // 0-based, like MonthGrid
    Q_PROPERTY(int pickerDay READ pickerDay NOTIFY changed)
    Q_PROPERTY(int firstYear READ firstYear CONSTANT)
    Q_PROPERTY(int lastYear READ lastYear CONSTANT)
public:
    static constexpr int kStatusLimit = 70;

    struct Deps
    {
        ProfileBloc *bloc = nullptr;
        // Today, for the picker's latest date.
        std::function<QDate()> today;
        std::function<void()> close;
    };
    explicit EditProfileViewModel(Deps deps, QObject *parent = nullptr);
    ~EditProfileViewModel() override;

    QString firstName() const { return m_firstName; }
    QString lastName() const { return m_lastName; }
    QString middleName() const { return m_middleName; }
    QString phone() const { return m_phone; }
    QString status() const { return m_status; }
    QString privacy() const { return m_privacy; }
    QString countryCode() const { return m_country.value_or(QString()); }
    QString countryText() const;
    QString birthDateText() const;
    bool namesLocked() const;
    bool filled() const { return m_filled; }
    CountryFilterModel *countries() { return &m_countries; }
    int pickerYear() const { return pickerDate().year(); }
    int pickerMonth() const { return pickerDate().month() - 1; }
    int pickerDay() const { return pickerDate().day(); }
    int firstYear() const { return 1920; }
    int lastYear() const { return today().year(); }

    void setFirstName(const QString &v);
    void setLastName(const QString &v);
    void setMiddleName(const QString &v);
    void setPhone(const QString &v);
    // Input past 70 characters is cut off.
    void setStatus(const QString &v);
    // An empty (cleared) choice is "EVERYONE".
    void setPrivacy(const QString &v);

    Q_INVOKABLE void chooseCountry(const QString &code);
    // month 0-based; a date outside 1 January 1920 .. today is refused.
    Q_INVOKABLE bool pickDate(int year, int month, int day);
    // Whether the day may be picked.
    Q_INVOKABLE bool selectable(int year, int month, int day) const;
    Q_INVOKABLE void save();
    // The map a save sends.
    Json saveMap() const;

signals:
    void changed();
    void notice(const QString &text, bool isError);

private:
    void fillFromState();
    void onUpdateFinished(quint64 request, bool ok, const QString &message);
    QDate today() const;
    QDate pickerDate() const;

    Deps m_deps;
    QPointer<ProfileBloc> m_bloc;
    CountryFilterModel m_countries;
    QString m_firstName, m_lastName, m_middleName, m_phone, m_status;
    QString m_privacy = QStringLiteral("EVERYONE");
    std::optional<QString> m_country;
    std::optional<QDate> m_birthDate;
    bool m_filled = false;
    quint64 m_request = 0;
};

} // namespace orvel
