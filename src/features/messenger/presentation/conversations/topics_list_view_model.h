#pragma once

#include "features/messenger/presentation/conversations/conversations_environment.h"
#include "features/messenger/presentation/conversations/map_rows_model.h"
#include "features/messenger/presentation/conversations/topic.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The topics of one group: loads (one at a time), live previews and icons, creating,
// deleting and opening a topic.
class TopicsListViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
    Q_PROPERTY(orvel::MapRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString conversationName READ conversationName CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
public:
    enum Body { Loading, Empty, List };
    Q_ENUM(Body)
    enum Mark { NoMark, Sent, Delivered, Read };
    Q_ENUM(Mark)

    TopicsListViewModel(ConversationsEnvironment env, QString conversationId,
                        QString conversationName, QObject *parent = nullptr);

    MapRowsModel *rows() const { return m_rows; }
    QString conversationName() const { return m_name; }
    QString countText() const;
    Body body() const;
    QStringList icons() const { return topicIcons(); }
    const QList<Topic> &topics() const { return m_topics; }

    // Set-up: the first load, then the live events.
    Q_INVOKABLE void start();
    // Asks for a load; one asked while another runs runs once after it.
    Q_INVOKABLE void load();
    // False (the dialog stays open) for a title of white space only; else the request starts.
    Q_INVOKABLE bool create(const QString &title, const QString &icon);
    // The row collapses at once; the topic is deleted, then the list reloads.
    Q_INVOKABLE void remove(const QString &topicId);
    Q_INVOKABLE void open(const QString &topicId);
    // The delete confirmation's title, cancel and confirm texts and the topic's title.
    Q_INVOKABLE QVariantMap deleteTexts(const QString &topicId) const;

    // Whether a load runs now.
    bool loadRunning() const { return m_loadRunning; }

signals:
    void changed();

private:
    QCoro::Task<> runLoads();
    QCoro::Task<> loadOnce();
    QCoro::Task<> runCreate(QString title, QString icon);
    QCoro::Task<> runRemove(QString topicId);
    QCoro::Task<> runOpen(QString location, QVariantMap extra);
    void onMessage(const MessageEntity &message);
    void onTopicUpdated(const Json &payload);
    std::optional<QString> topicsPath() const;
    void refresh();

    ConversationsEnvironment m_env;
    QString m_conversationId;
    QString m_name;
    MapRowsModel *m_rows;
    QList<Topic> m_topics;
    // Rows collapsed by a deletion until a load replaces the list.
    QSet<QString> m_hidden;
    bool m_loading = true;
    bool m_loadRunning = false;
    bool m_loadAgain = false;
    bool m_started = false;
};

} // namespace orvel
