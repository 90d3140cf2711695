#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

class BillingRepository;
class ProfileBloc;

// The AI twin settings: filled once from the first loaded profile, the billing switch
// "ai_twin" read once (its value shown without dirtying), saved through the profile holder
// with the switch mirrored into billing; the save's own outcome clears saving.
class AiTwinViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the AI twin route")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    // The timeout as sent; the slider draws sliderValue.
    Q_PROPERTY(int timeout READ timeout NOTIFY changed)
    Q_PROPERTY(int sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString timeoutText READ timeoutText NOTIFY changed)
    Q_PROPERTY(QString promptHint READ promptHint NOTIFY changed)
    Q_PROPERTY(QString comingSoonText READ comingSoonText NOTIFY changed)
public:
    static constexpr int kPromptLimit = 2000;

    struct Deps
    {
        ProfileBloc *bloc = nullptr;
        BillingRepository *billing = nullptr;
    };
    explicit AiTwinViewModel(Deps deps, QObject *parent = nullptr);
    ~AiTwinViewModel() override;

    bool enabled() const { return m_enabled; }
    int timeout() const { return m_timeout; }
    int sliderValue() const;
    QString instructions() const { return m_instructions; }
    bool dirty() const { return m_dirty; }
    bool saving() const { return m_saving; }
    bool canSave() const { return m_dirty && !m_saving; }
    QString displayName() const;
    QString timeoutText() const;
    QString promptHint() const;
    QString comingSoonText() const;

    void setEnabled(bool on);
    void setInstructions(const QString &text);
    // A slider position: the nearest whole number.
    Q_INVOKABLE void moveSlider(double value);
    Q_INVOKABLE void save();

signals:
    void changed();
    void notice(const QString &text, bool isError);

private:
    void fillFromState();
    void markDirty();
    void onUpdateFinished(quint64 request, bool ok, const QString &message);
    QCoro::Task<> readBillingSwitch();
    static QCoro::Task<> mirrorSwitch(BillingRepository *billing, bool on);

    Deps m_deps;
    QPointer<ProfileBloc> m_bloc;
    bool m_enabled = false;
    int m_timeout = 30;
    QString m_instructions;
    bool m_filled = false;
    bool m_switchRead = false;
    bool m_dirty = false;
    bool m_saving = false;
    quint64 m_request = 0;
};

} // namespace orvel
