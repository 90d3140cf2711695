#pragma once

#include "core/utils/clock.h"
#include "features/messenger/presentation/conversations/conversations_environment.h"
#include "features/messenger/presentation/conversations/map_rows_model.h"

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace orvel {

// The public channel directory: the first page for the search text, a search after a pause,
// pull-to-refresh, and subscribing with one tap.
class ChannelDirectoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route")
    Q_PROPERTY(orvel::MapRowsModel *channels READ channels CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    static constexpr qint64 kDebounceMs = 350;
    enum Body { FirstLoad, Error, Empty, List };
    Q_ENUM(Body)

    explicit ChannelDirectoryViewModel(ConversationsEnvironment env, QObject *parent = nullptr);
    ~ChannelDirectoryViewModel() override;

    MapRowsModel *channels() const { return m_rows; }
    QString text() const { return m_text; }
    Body body() const;
    bool showsProgress() const { return m_loading && !m_firstLoad; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error.value_or(QString()); }
    const QList<ChannelSummary> &summaries() const { return m_channels; }

    // Set-up: the first load, unfiltered.
    Q_INVOKABLE void start();
    // Every change of the search text; the load follows the last change after the pause.
    Q_INVOKABLE void edit(const QString &text);
    // The clear button: the unfiltered directory at once.
    Q_INVOKABLE void clear();
    // Pull-to-refresh; `changed` tells when the load ended.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void subscribe(const QString &channelId);
    Q_INVOKABLE void open(const QString &channelId);

signals:
    void textChanged();
    void changed();
    void snack(const QString &text, bool isError);

private:
    QCoro::Task<> load();
    QCoro::Task<> runSubscribe(QString channelId);
    void replace(const QString &channelId, const std::function<void(ChannelSummary &)> &change);
    void publish();

    ConversationsEnvironment m_env;
    MapRowsModel *m_rows;
    QString m_text;
    std::unique_ptr<ClockTimer> m_debounce;
    QList<ChannelSummary> m_channels;
    bool m_loading = false;
    bool m_firstLoad = true;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
    QSet<QString> m_subscribedHere;
};

// An address an avatar may load from: http(s) only, else empty.
QString webImageAddress(const std::optional<QString> &address);

} // namespace orvel
