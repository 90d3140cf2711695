import QtQuick
import QtQuick.Controls
import OrvelId.Router

// A navigator's pages as a StackView: the pages both have in common stay, the rest are
// replaced. Page items get their page as `routePage` and, when the route made one, their
// view-model as the required property `viewModel`.
StackView {
    id: view

    property PageStack pageStack

    function sync() {
        const pages = view.pageStack ? view.pageStack.pages : []
        let keep = 0
        while (keep < view.depth && keep < pages.length) {
            const item = view.get(keep, StackView.DontLoad)
            if (!item || item.routePage !== pages[keep])
                break
            ++keep
        }
        if (keep === 0)
            view.clear(StackView.Immediate)
        else if (keep < view.depth)
            view.pop(view.get(keep - 1, StackView.DontLoad), StackView.Immediate)
        for (let i = keep; i < pages.length; ++i) {
            const page = pages[i]
            const properties = { routePage: page }
            if (page.viewModel)
                properties.viewModel = page.viewModel
            view.push(page.component, properties, StackView.Immediate)
        }
    }

    Connections {
        target: view.pageStack
        function onPagesChanged() { view.sync() }
    }
    onPageStackChanged: sync()
    Component.onCompleted: sync()
}
