#pragma once

#include "core/router/router.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The signed-in sections' keyboard shortcuts. It wraps the shell's page and takes the key
// presses that rise to it from the focused view inside: a text field that handles a
// combination itself keeps it, so only what nobody below took arrives here. Every listed
// combination is consumed, the reserved ones included. Dialogs and sheets hold the focus
// outside the shell, so nothing fires while one is open; nor while a page pushed on the root
// navigator covers the shell. It takes the keyboard focus when first shown and whenever the
// focus is left nowhere in particular (on the window or above the shell, as after a dialog
// closed), so the shortcuts work without a click first.
class ShortcutDispatcher : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvel::Router *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(orvel::RoutePage *shellPage READ shellPage WRITE setShellPage NOTIFY
                   shellPageChanged)
public:
    enum class Intent {
        None,
        OpenSectionMessenger,
        OpenSectionCalls,
        OpenSectionAssistant,
        OpenSectionCalendar,
        OpenSectionWallet,
        OpenSectionAiSettings,
        OpenSectionSettings, // bound to no key
        OpenSettings,
        OpenGlobalSearch,    // reserved
        ToggleChatInfoPanel, // reserved
        CloseWindowOrPopup,  // reserved
        CloseTopmostModal,
    };
    Q_ENUM(Intent)

    explicit ShortcutDispatcher(QQuickItem *parent = nullptr);

    // The intent of a key press: only exactly the listed keys count (Ctrl+Shift+1 is not
    // Ctrl+1), and digits of the numeric keypad are not section keys.
    static Intent intentFor(int key, Qt::KeyboardModifiers modifiers);
    // Where a section intent goes; empty for the others.
    static QString locationFor(Intent intent);

    Router *router() const { return m_router; }
    void setRouter(Router *router);
    RoutePage *shellPage() const { return m_shellPage; }
    void setShellPage(RoutePage *page);

    Q_INVOKABLE void perform(orvel::ShortcutDispatcher::Intent intent);

signals:
    void routerChanged();
    void shellPageChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    bool coversScreen() const;
    void watchWindow(QQuickWindow *window);
    void takeFocusIfAdrift();

    QPointer<Router> m_router;
    QPointer<RoutePage> m_shellPage;
    QMetaObject::Connection m_focusWatch;
};

} // namespace orvel
