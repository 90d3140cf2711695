#pragma once

#include "features/sessions/sessions_repository.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

class AppLocalizations;

// The icon name of a session's device text (first match wins on the lower-cased text).
QString sessionDeviceIcon(const std::optional<QString> &device);
// "ip · location" of the present ones, or the "IP unknown" text.
QString sessionPlaceText(const AppLocalizations &texts, const SessionEntity &session);
// How long ago `t` was at `now`; seven days or more give the local date as dd.MM.yyyy.
QString sessionAgeText(const AppLocalizations &texts, const IsoDateTime &t, const QDateTime &now);

// The rows of the sessions screen: the first current session, then every other one in the
// service's order. Follows a SessionsBloc (the root one unless another is set).
class SessionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvel::SessionsBloc *bloc READ bloc WRITE setBloc NOTIFY blocChanged)
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY rowsChanged)
    Q_PROPERTY(int otherCount READ otherCount NOTIFY rowsChanged)
    Q_PROPERTY(QStringList otherIds READ otherIds NOTIFY rowsChanged)
public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        TitleRole,
        IconRole,
        PlaceRole,
        AgeRole,
        IsCurrentRole,
    };

    explicit SessionListModel(QObject *parent = nullptr);

    // The state holder views get when they name none: the one of the root view.
    static void setRootBlocProvider(std::function<SessionsBloc *()> provider);

    SessionsBloc *bloc() const { return m_bloc; }
    void setBloc(SessionsBloc *bloc);
    bool hasCurrent() const { return m_hasCurrent; }
    int otherCount() const { return int(m_rows.size()) - (m_hasCurrent ? 1 : 0); }
    QStringList otherIds() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void blocChanged();
    void rowsChanged();
    // The state holder turned to SessionsError: the user text of its message.
    void failed(const QString &text);

private:
    void rebuild();

    QPointer<SessionsBloc> m_bloc;
    std::vector<SessionEntity> m_rows;
    bool m_hasCurrent = false;
};

} // namespace orvel
