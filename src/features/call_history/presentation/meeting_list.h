#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// The rows of a meeting list page and where their load stands: "loading" until the answer,
// then "failed", "empty" or "ready". A failed load shows no rows.
template <typename Row>
struct MeetingList
{
    QList<Row> rows;
    bool loading = true;
    bool failed = false;

    void startLoad()
    {
        loading = true;
        failed = false;
        rows.clear();
    }
    // The rows read, or nothing when the load failed.
    void finishLoad(std::optional<QList<Row>> loaded)
    {
        loading = false;
        failed = !loaded;
        rows = loaded ? std::move(*loaded) : QList<Row>();
    }
    const Row *at(int row) const { return row >= 0 && row < rows.size() ? &rows[row] : nullptr; }
    QString status() const
    {
        if (loading)
            return QStringLiteral("loading");
        if (failed)
            return QStringLiteral("failed");
        return rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
    }
};

} // namespace orvel
