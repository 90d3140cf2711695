#pragma once

#include "features/sessions/presentation/session_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class SessionsBloc;

// The sessions screen: the rows, where the list stands, and the texts of its headings and
// sheets. Made by the screen's route from the account's state holder; starts loading at once.
class SessionsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sessions route")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(orvel::SessionListModel *sessions READ sessions CONSTANT)
    Q_PROPERTY(QString currentHeading READ currentHeading CONSTANT)
    Q_PROPERTY(QString othersHeading READ othersHeading CONSTANT)
    Q_PROPERTY(QString endAllAction READ endAllAction CONSTANT)
    Q_PROPERTY(QString endAllTitle READ endAllTitle CONSTANT)
    Q_PROPERTY(QString endAllExplanation READ endAllExplanation NOTIFY statusChanged)
public:
    enum Status {
        Idle,    // nothing asked yet
        Loading, // the list is on its way
        Loaded,  // the list is shown
        Failed,  // the last request failed (its text went out with failed())
    };
    Q_ENUM(Status)

    explicit SessionsViewModel(SessionsBloc &bloc, QObject *parent = nullptr);
    ~SessionsViewModel() override;

    Status status() const;
    SessionListModel *sessions() const { return m_sessions; }
    QString currentHeading() const;
    QString othersHeading() const;
    QString endAllAction() const;
    QString endAllTitle() const;
    // How many devices ending all the others signs out.
    QString endAllExplanation() const;

    Q_INVOKABLE void refresh();
    // After the user confirmed.
    Q_INVOKABLE void endSession(const QString &id);
    Q_INVOKABLE void endAllOthers();

signals:
    void statusChanged();
    // A request failed: the user text of its error.
    void failed(const QString &text);

private:
    QPointer<SessionsBloc> m_bloc;
    SessionListModel *m_sessions;
};

} // namespace orvel
