#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// The links the client is opened with: the start link from the command line and, later, the
// links second copies of the client hand over. One source feeds both link handlers.
class AppLinksSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The source of the running client.
    static AppLinksSource &instance();

    // The first positional argument that parses as a URL with a scheme; option values
    // ("--api-base URL") never count. `arguments` includes the program name.
    static std::optional<QString> startLinkFromArguments(const QStringList &arguments);

    std::optional<QString> startLink() const { return m_startLink; }
    void setStartLink(std::optional<QString> link) { m_startLink = std::move(link); }

    // A link that arrived while the client runs: handed on when it parses as a URL with a
    // scheme, else reported as an error of the stream.
    void deliver(const QString &link);

signals:
    void linkReceived(const QString &link);
    void linkError(const QString &error);

private:
    std::optional<QString> m_startLink;
};

} // namespace orvel
