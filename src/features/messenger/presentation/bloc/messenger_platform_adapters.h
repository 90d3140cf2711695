#pragma once

#include "core/notifications/notification_service.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"

namespace orvel {

class MessengerRemoteDataSource;

// Reconciliation reads the unread counts through the messenger's data source.
class DataSourceReadStateSource final : public ReadStateSource
{
public:
    explicit DataSourceReadStateSource(MessengerRemoteDataSource &source) : m_source(source) {}
    QCoro::Task<QList<ConversationUnread>> fetchReadState() override;

private:
    MessengerRemoteDataSource &m_source;
};

// The main window's focus through the window manager installed at start-up; without one the
// window counts as not focused.
class WindowManagerFocus final : public WindowFocus
{
public:
    bool isFocused() const override;
    void showAndFocus() override;
};

} // namespace orvel
