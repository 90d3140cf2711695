#include "messenger_platform_adapters.h"

#include "core/desktop/window_manager.h"
#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

QCoro::Task<QList<ConversationUnread>> DataSourceReadStateSource::fetchReadState()
{
    const QList<ConversationReadState> states = co_await m_source.fetchReadState();
    QList<ConversationUnread> out;
    out.reserve(states.size());
    for (const ConversationReadState &s : states)
        out << ConversationUnread{s.conversationId, s.unread};
    co_return out;
}

bool WindowManagerFocus::isFocused() const
{
    const WindowManager *manager = WindowManager::current();
    return manager && manager->isFocused();
}

void WindowManagerFocus::showAndFocus()
{
    if (WindowManager *manager = WindowManager::current())
        manager->showAndFocus();
}

} // namespace orvel
