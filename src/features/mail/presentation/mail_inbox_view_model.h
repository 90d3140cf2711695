#pragma once

#include "core/models/keyed_list_model.h"
#include "features/mail/presentation/mail_bloc.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace orvel {

// The date of an inbox row: "HH:mm" when it falls on today's local date, else "dd.MM". The
// date's own fields are compared (a time sent with a zone is read in UTC).
QString mailTileDate(const IsoDateTime &date, const QDateTime &nowLocal);
// The chip text of a folder: its shown name, then " (n)" while it has unread messages.
QString mailFolderChipText(const MailFolderEntity &folder, const AppLocalizations &texts);

// The rows of the inbox, keyed by uid.
class MailListModel : public KeyedListModel<MailListItemEntity>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the inbox view-model")
public:
    enum Role {
        UidRole = Qt::UserRole + 1,
        FromRole,        // the sender as display text
        InitialRole,     // the avatar letter, "?" without a sender
        SubjectRole,
        SnippetRole,
        DateTextRole,    // see mailTileDate
        SeenRole,
        AttachmentsRole, // has attachments
    };
    Q_ENUM(Role)

    explicit MailListModel(QObject *parent = nullptr);
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const MailListItemEntity &item) const override
    {
        return QString::number(item.uid);
    }
    QVariant roleData(const MailListItemEntity &item, int role) const override;
    // Equal records show the same: a page appended to a long list compares no role (the date
    // text of every row would be formatted twice otherwise).
    bool sameValues(const MailListItemEntity &a, const MailListItemEntity &b) const override
    {
        return a == b;
    }
};

// The mail section: the mailbox, the folder chips and the current folder's messages, over a
// MailBloc of its own. Starts the full load at once.
class MailInboxViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the mail route")
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(orvel::MailListModel *messages READ messages CONSTANT)
public:
    enum View {
        Loading,   // a full load runs
        NoAccount, // no mailbox yet: the set-up prompt
        Failed,    // nothing listed after a failure: the retry view
        List,
        Empty,
    };
    Q_ENUM(View)

    struct Deps
    {
        std::unique_ptr<MailBloc> bloc;
        std::function<void(const QString &location, const QVariant &extra)> push;
        std::function<void(const QString &location)> go;
    };

    explicit MailInboxViewModel(Deps deps, QObject *parent = nullptr);
    ~MailInboxViewModel() override;

    MailBloc &bloc() { return *m_deps.bloc; }
    View view() const;
    QString address() const;
    bool hasAccount() const { return m_deps.bloc->state().account.has_value(); }
    bool loadingMore() const { return m_deps.bloc->state().isLoadingMore; }
    // {path, label, icon, selected, custom} per folder, in the service's order.
    QVariantList folders() const;
    MailListModel *messages() const { return m_messages; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void selectFolder(const QString &path);
    Q_INVOKABLE void createFolder(const QString &name);
    Q_INVOKABLE void deleteFolder(const QString &path);
    Q_INVOKABLE void deleteMessage(qint64 uid);
    // A draft opens in compose; any other message is marked read and opened for reading.
    Q_INVOKABLE void openMessage(qint64 uid);
    Q_INVOKABLE void compose();
    Q_INVOKABLE void openAppPasswords();
    Q_INVOKABLE void chooseAddress();

signals:
    void changed();

private:
    void sync();

    Deps m_deps;
    MailListModel *m_messages;
};

} // namespace orvel
