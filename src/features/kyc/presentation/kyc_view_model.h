#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

class KycBloc;
class KycLauncherPlatform;

// The identity verification screen over the root's KycBloc: which body to draw, the texts and
// colours of the status, the applicant rows, and the reactions to a started form and to
// failures. Made by the screen's route; asks for the status at once.
class KycViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the verification route")
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(QString statusDescription READ statusDescription NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QColor statusColour READ statusColour NOTIFY changed)
    Q_PROPERTY(QString verifiedAtText READ verifiedAtText NOTIFY changed)
    Q_PROPERTY(QStringList stepLabels READ stepLabels CONSTANT)
    Q_PROPERTY(QVariantList stepsDone READ stepsDone NOTIFY changed)
    // Each a {"label", "done", "last"} map.
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    Q_PROPERTY(QString rejectionReason READ rejectionReason NOTIFY changed)
    Q_PROPERTY(bool actionShown READ actionShown NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(QString actionIcon READ actionIcon NOTIFY changed)
    Q_PROPERTY(bool dataLoading READ dataLoading NOTIFY changed)
    Q_PROPERTY(bool dataShown READ dataShown NOTIFY changed)
    Q_PROPERTY(bool personShown READ personShown NOTIFY changed)
    // Each a {"label", "value", "last"} map.
    Q_PROPERTY(QVariantList personRows READ personRows NOTIFY changed)
    // One list of {"label", "value"} maps per document.
    Q_PROPERTY(QVariantList documents READ documents NOTIFY changed)
    Q_PROPERTY(QStringList addresses READ addresses NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    enum Body {
        Empty,      // nothing asked yet, or a form was started
        Loading,    // a status request or a start runs
        StatusView, // the status, with the applicant data when loaded
        Waiting,    // the form reported completion
        Error,      // a failure (its text also went out with notice())
    };
    Q_ENUM(Body)

    static inline const QString kNotAvailable =
        QStringLiteral("KYC verification is not available on this platform");

    struct Deps
    {
        KycBloc *bloc = nullptr;
        // The platform's own when null.
        KycLauncherPlatform *launcher = nullptr;
    };
    explicit KycViewModel(Deps deps, QObject *parent = nullptr);
    ~KycViewModel() override;

    Body body() const;
    QString statusLabel() const;
    QString statusDescription() const;
    QString statusIcon() const;
    QColor statusColour() const;
    QString verifiedAtText() const;
    QStringList stepLabels() const;
    QVariantList stepsDone() const;
    QVariantList steps() const;
    QString rejectionReason() const;
    bool actionShown() const;
    QString actionLabel() const;
    QString actionIcon() const;
    bool dataLoading() const;
    bool dataShown() const;
    bool personShown() const;
    QVariantList personRows() const;
    QVariantList documents() const;
    QStringList addresses() const;
    QString errorText() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void startVerification();
    Q_INVOKABLE void refreshData();

signals:
    void changed();
    // A snack bar: the text and whether it stands on the error colour.
    void notice(const QString &text, bool isError);

private:
    void onStateChanged();
    void launch(const QString &url);
    // The status the screen draws and whether the user began the form.
    QString shownStatus() const;
    bool inProgress() const;

    QPointer<KycBloc> m_bloc;
    KycLauncherPlatform *m_launcher;
};

} // namespace orvel
