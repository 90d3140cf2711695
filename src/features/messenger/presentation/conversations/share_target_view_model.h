#pragma once

#include "features/messenger/presentation/conversations/conversations_environment.h"
#include "features/messenger/presentation/conversations/map_rows_model.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Picking the conversation, and in a group with topics the topic, that receives files shared
// into the client; the files go to the chat room unchanged.
class ShareTargetViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::MapRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(Preview preview READ preview CONSTANT)
    Q_PROPERTY(QUrl previewImage READ previewImage CONSTANT)
    Q_PROPERTY(QString description READ description NOTIFY languageChanged)
    Q_PROPERTY(QVariantList pickerTopics READ pickerTopics NOTIFY pickerChanged)
    Q_PROPERTY(bool handedOver READ handedOver NOTIFY handedOverChanged)
public:
    enum Preview { Image, Video, File };
    Q_ENUM(Preview)

    ShareTargetViewModel(ConversationsEnvironment env, QVariantList files, QObject *parent = nullptr);

    MapRowsModel *rows() const { return m_rows; }
    Preview preview() const;
    // A local image file's address for the thumbnail; empty for other kinds.
    QUrl previewImage() const;
    QString description() const;
    QVariantList pickerTopics() const { return m_pickerTopics; }
    bool handedOver() const { return m_handedOver; }

    // Set-up: the conversation list is reloaded.
    Q_INVOKABLE void start();
    // A tap on a row: at once, or after the topic picker for a group with topics.
    Q_INVOKABLE void choose(const QString &conversationId);
    // A tap on a topic of the open picker.
    Q_INVOKABLE void pickTopic(int index);
    // The close button.
    Q_INVOKABLE void close();

signals:
    void languageChanged();
    void pickerChanged();
    // The view opens the topic picker over `pickerTopics`.
    void pickerRequested();
    void handedOverChanged();

private:
    QCoro::Task<> fetchTopics(QString conversationId);
    void handOver(const QString &conversationId, const std::optional<QString> &topicId,
                  const QString &topicTitle);
    void refresh();

    ConversationsEnvironment m_env;
    QVariantList m_files;
    MapRowsModel *m_rows;
    QVariantList m_pickerTopics;
    QString m_pickerConversation;
    bool m_handedOver = false;
};

} // namespace orvel
