#pragma once

#include "features/billing/presentation/screens/billing_list_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace orvel {

class TogglesBloc;

// The AI feature switches screen over its own switches holder: loads at once, closes it when
// it goes. After a failure the rows keep the list last loaded; with none loaded they show no
// switch, so the screen never claims a state it does not know.
class AiTogglesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the AI features route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(orvel::AiToggleListModel *toggles READ toggles CONSTANT)
public:
    struct Deps
    {
        std::unique_ptr<TogglesBloc> toggles;
        std::function<void(const QString &)> push;
    };

    explicit AiTogglesViewModel(Deps deps, QObject *parent = nullptr);
    ~AiTogglesViewModel() override;

    bool loading() const;
    AiToggleListModel *toggles() const { return m_rows; }
    TogglesBloc &bloc() const { return *m_bloc; }

    // A flipped switch; the holder ignores it unless a list is shown.
    Q_INVOKABLE void setEnabled(const QString &featureKey, bool enabled);
    Q_INVOKABLE void openAiTwin();

signals:
    void changed();
    // A failure's text, for a notice that replaces the one showing.
    void failed(const QString &text);

private:
    void onState();

    std::unique_ptr<TogglesBloc> m_bloc;
    std::function<void(const QString &)> m_push;
    AiToggleListModel *m_rows;
};

} // namespace orvel
