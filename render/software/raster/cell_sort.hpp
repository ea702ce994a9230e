#pragma once
// The scanline rasteriser sorts the cells of each row by x before sweeping
// them. A row's cells are pointers into the cell blocks; comparing through the
// pointers makes every step a dependent load. Here each row's keys are read
// once, in the order the pointers already have (the order the cells were made
// in, close to their order in memory), and sorted as plain integers. Cells of
// one x may come out in any order: the sweep sums their cover and area.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vindle::render_software::raster {

template <class Cell>
void sort_cells_by_x(Cell** cells, unsigned num) {
    constexpr unsigned SMALL = 8;
    if (num < 2) return;
    if (num <= SMALL) {
        int xs[SMALL];
        for (unsigned i = 0; i < num; ++i) xs[i] = cells[i]->x;
        for (unsigned i = 1; i < num; ++i) {
            const int x = xs[i];
            if (xs[i - 1] <= x) continue;
            Cell* const p = cells[i];
            unsigned j = i;
            do {
                xs[j] = xs[j - 1];
                cells[j] = cells[j - 1];
                --j;
            } while (j > 0 && xs[j - 1] > x);
            xs[j] = x;
            cells[j] = p;
        }
        return;
    }
    // x in the high half (its sign bit flipped, so that unsigned order is
    // signed order), the cell's place in the row in the low half.
    thread_local std::vector<uint64_t> keys;
    thread_local std::vector<Cell*> held;
    keys.resize(num);
    held.assign(cells, cells + num);
    for (unsigned i = 0; i < num; ++i)
        keys[i] = (static_cast<uint64_t>(static_cast<uint32_t>(held[i]->x) ^ 0x8000'0000u) << 32) | i;
    std::sort(keys.begin(), keys.end());
    for (unsigned i = 0; i < num; ++i) cells[i] = held[static_cast<uint32_t>(keys[i])];
}

}  // namespace vindle::render_software::raster
