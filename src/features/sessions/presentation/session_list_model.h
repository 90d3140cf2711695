#pragma once

#include "core/models/keyed_list_model.h"
#include "features/sessions/data/sessions_repository.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class AppLocalizations;

// The icon name of a session's device text (first match wins on the lower-cased text).
QString sessionDeviceIcon(const std::optional<QString> &device);
// "ip · location" of the present ones, or the "IP unknown" text.
QString sessionPlaceText(const AppLocalizations &texts, const SessionEntity &session);
// How long ago `t` was at `now`; seven days or more give the local date as dd.MM.yyyy.
QString sessionAgeText(const AppLocalizations &texts, const IsoDateTime &t, const QDateTime &now);

// The rows of the sessions screen: the first current session, then every other one in the
// service's order. Follows a SessionsBloc through the keyed diff; the texts of the rows follow
// the language and, for the age, the minute tick.
class SessionListModel : public KeyedListModel<SessionEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sessions screen's view-model")
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY rowsChanged)
    Q_PROPERTY(int otherCount READ otherCount NOTIFY rowsChanged)
    Q_PROPERTY(QStringList otherIds READ otherIds NOTIFY rowsChanged)
public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1, // the session's id
        TitleRole,                        // the device, or the "unknown device" text
        IconRole,                         // the icon name of the device
        PlaceRole,                        // "ip · location", or the "IP unknown" text
        AgeRole,                          // how long ago it started ("5 min ago")
        IsCurrentRole,                    // this client's own session
    };
    Q_ENUM(Role)

    explicit SessionListModel(QObject *parent = nullptr);

    SessionsBloc *bloc() const { return m_bloc; }
    void setBloc(SessionsBloc *bloc);
    bool hasCurrent() const { return !records().empty() && records().front().isCurrent; }
    int otherCount() const { return int(records().size()) - (hasCurrent() ? 1 : 0); }
    QStringList otherIds() const;

    QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();

protected:
    QString recordId(const SessionEntity &session) const override { return session.id; }
    QVariant roleData(const SessionEntity &session, int role) const override;

private:
    void rebuild();

    QPointer<SessionsBloc> m_bloc;
};

} // namespace orvel
