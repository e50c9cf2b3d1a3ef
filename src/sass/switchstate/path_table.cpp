/*
 * Looks up stored paths by their two end channels, scanning the rows in order and giving the
 * table's end when none matches. The const and mutable lookups share one template, and the copying
 * lookup builds on the const one.
 */
#include "sass/path_table.h"

#include "sass/switch_state_errors.h"

namespace sass {
namespace {

template <typename Table>
auto findRow(std::uint16_t a, std::uint16_t b, Table& paths) -> decltype(paths.begin()) {
    for (auto row = paths.begin(); row != paths.end(); ++row) {
        // A row with fewer than two channels has no two ends to compare, and an empty one has no
        // front to read.
        if (row->size() < 2) {
            raiseShortPath();
        }
        const std::uint16_t first = row->front();
        const std::uint16_t last = row->back();
        // Direction is ignored: a stored row 8, 2 matches both (2, 8) and (8, 2).
        if ((first == a && last == b) || (first == b && last == a)) {
            return row;
        }
    }
    return paths.end();
}

}  // namespace

PathRow* findPathRow(std::uint16_t a, std::uint16_t b, PathTable& paths) { return findRow(a, b, paths); }

const PathRow* findPathRow(std::uint16_t a, std::uint16_t b, const PathTable& paths) { return findRow(a, b, paths); }

ChannelPath findStoredPath(std::uint16_t a, std::uint16_t b, const PathTable& paths) {
    const PathRow* row = findPathRow(a, b, paths);
    if (row == paths.end()) {
        return {};
    }
    ChannelPath path;
    path.reserve(row->size());
    for (const ChannelIndex& channel : *row) {
        // Checks each index against the column capacity before it leaves the table, so a corrupt
        // row raises instead of handing out a bad channel.
        path.push_back(checkedChannel(channel, paths.columnCapacity()));
    }
    return path;
}

}  // namespace sass
