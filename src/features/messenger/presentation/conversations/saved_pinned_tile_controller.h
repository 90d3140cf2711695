#pragma once

#include "features/messenger/presentation/conversations/conversations_environment.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The saved-messages tile: opens the user's saved conversation, at once from the cached id
// (refreshing the cache behind it), else after asking the service.
class SavedPinnedTileController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation list")
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
public:
    explicit SavedPinnedTileController(ConversationsEnvironment env, QObject *parent = nullptr);

    bool opening() const { return m_opening; }

    Q_INVOKABLE void open();
    QCoro::Task<> openAsync();

signals:
    void openingChanged();
    // The conversation could not be opened; the view shows `text` in the snack bar.
    void failed(const QString &text);

private:
    void setOpening(bool opening);
    void navigate(const QString &id);
    QCoro::Task<> refreshCache();

    ConversationsEnvironment m_env;
    bool m_opening = false;
};

} // namespace orvel
