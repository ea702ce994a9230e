// The path rasteriser's row sort: every row length around the point where it
// changes method, with the orders a row's cells come in (runs going right and
// left, many overlapping runs of both directions and lengths, runs of one x,
// one x many times, the extremes of int), must come out ordered by x and hold
// the same cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "render/software/raster/cell_sort.hpp"

namespace vindle::render_software::raster {
namespace {

struct Cell {
    int x, y, cover, area;
};

enum class Order { Random, Ascending, Descending, TwoRuns, ManyRuns, FlatRuns, Repeated, Extremes };

std::vector<Cell> make_cells(unsigned n, Order order, std::mt19937& rng) {
    std::vector<Cell> cells(n);
    std::uniform_int_distribution<int> any(-3000, 3000);
    // ManyRuns and FlatRuns: a run from a random start, of 1 to 12 cells, going
    // right or left (FlatRuns: in steps of 0 or 1).
    int run_x = 0, run_step = 1;
    unsigned run_left = 0;
    for (unsigned i = 0; i < n; ++i) {
        if ((order == Order::ManyRuns || order == Order::FlatRuns) && run_left == 0) {
            run_left = 1 + static_cast<unsigned>(rng() % 12);
            run_x = any(rng) / 10;
            run_step = rng() % 2 == 0 ? 1 : -1;
        }
        int x = any(rng);
        switch (order) {
            case Order::Random: break;
            case Order::Ascending: x = static_cast<int>(i) - 5; break;
            case Order::Descending: x = 100 - static_cast<int>(i); break;
            case Order::TwoRuns: x = i < n / 2 ? static_cast<int>(i) : static_cast<int>(n - i) + 3; break;
            case Order::ManyRuns:
            case Order::FlatRuns:
                x = run_x;
                run_x += order == Order::ManyRuns || rng() % 2 == 0 ? run_step : 0;
                --run_left;
                break;
            case Order::Repeated: x = static_cast<int>(i % 3); break;
            case Order::Extremes: x = (i % 3 == 0) ? INT_MIN : (i % 3 == 1) ? INT_MAX : any(rng); break;
        }
        cells[i] = {x, 7, static_cast<int>(i), 0};
    }
    return cells;
}

TEST(CellSort, OrdersEveryRowByXAndKeepsItsCells) {
    std::mt19937 rng(5);
    for (unsigned n : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 16u, 31u, 32u, 33u, 200u, 5000u})
        for (Order order : {Order::Random, Order::Ascending, Order::Descending, Order::TwoRuns,
                            Order::ManyRuns, Order::FlatRuns, Order::Repeated, Order::Extremes}) {
            std::vector<Cell> cells = make_cells(n, order, rng);
            std::vector<Cell*> row;
            for (Cell& c : cells) row.push_back(&c);
            std::vector<Cell*> before = row;
            sort_cells_by_x(row.data(), n);
            SCOPED_TRACE(testing::Message() << "n " << n << ", order " << static_cast<int>(order));
            EXPECT_TRUE(std::is_sorted(row.begin(), row.end(), [](Cell* a, Cell* b) { return a->x < b->x; }));
            std::sort(before.begin(), before.end());
            std::vector<Cell*> after = row;
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before);
        }
}

TEST(CellSort, LeavesTheRowsAroundItAlone) {
    std::mt19937 rng(9);
    std::vector<Cell> cells = make_cells(40, Order::Random, rng);
    std::vector<Cell*> all;
    for (Cell& c : cells) all.push_back(&c);
    const std::vector<Cell*> kept = all;
    sort_cells_by_x(all.data() + 10, 20);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 10, kept.begin()));
    EXPECT_TRUE(std::equal(all.begin() + 30, all.end(), kept.begin() + 30));
}

}  // namespace
}  // namespace vindle::render_software::raster
