/*
 * Picks the rows a keyed list diff can leave in place, by a longest increasing subsequence in O(n
 * log n), and logs repeated ids.
 */
#include "keyed_list_model.h"

#include "core/utils/logging.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcListModel, "orvel.listmodel")

namespace orvel::keyed_diff {

std::vector<bool> stableRows(const std::vector<int> &oldRows)
{
    // Patience method: tails[k] is the index of the smallest end of a run of length k + 1.
    const size_t n = oldRows.size();
    std::vector<size_t> tails;
    std::vector<size_t> previous(n, size_t(-1));
    for (size_t i = 0; i < n; ++i) {
        const auto pos = std::lower_bound(
            tails.begin(), tails.end(), oldRows[i],
            [&oldRows](size_t t, int value) { return oldRows[t] < value; });
        // Links hold indices, so replacing a tail later leaves chains already built intact;
        // size_t(-1) ends one.
        if (pos != tails.begin())
            previous[i] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(i);
        else
            *pos = i;
    }
    std::vector<bool> stable(n, false);
    // Walks back from the longest run's end: old rows 2, 0, 1 flag the last two, so only the first
    // moves.
    for (size_t i = tails.empty() ? size_t(-1) : tails.back(); i != size_t(-1); i = previous[i])
        stable[i] = true;
    return stable;
}

void logDuplicate(const char *model, const QString &id)
{
    qCWarning(lcListModel).noquote()
        << QStringLiteral("[ListModel] %1: repeated id \"%2\" dropped")
               .arg(QString::fromLatin1(model), id);
}

} // namespace orvel::keyed_diff
