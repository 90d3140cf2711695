#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// One line of the voice transcript; found by key and role together.
struct TranscriptMessage
{
    QString role; // "user" or "assistant"
    QString text;
    QString itemId; // "user:" or "ai:" followed by the proxy's item id
    std::optional<QString> originalLang;
    std::optional<QString> pairedItemId;
    bool inTranslator = false;
    bool operator==(const TranscriptMessage &) const = default;
};

// The transcript, oldest first, at most kMaxLines (the oldest dropped).
class TranscriptModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;

    enum Role {
        RoleRole = Qt::UserRole + 1,
        TextRole,
        ItemIdRole,
        OriginalLangRole,
        PairedItemIdRole,
        InTranslatorRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<TranscriptMessage> &lines() const { return m_lines; }
    int find(const QString &role, const QString &key) const;
    bool hasKey(const QString &key) const;
    void append(const TranscriptMessage &line);
    void replace(int row, const TranscriptMessage &line);
    // Removes every line with this key; how many went.
    int removeKey(const QString &key);

private:
    QList<TranscriptMessage> m_lines;
};

} // namespace orvel
