#include "halvern_odds/band_system.hpp"

#include <algorithm>

namespace halvern::odds {

namespace {

// Pivots eliminated together: the rows they update are then read and
// written once per block instead of once per pivot.
constexpr std::size_t kBlock = 16;

// Rows `to[t]` (t < Rows) less the sum over four rows from[q] times
// factor[t][q], over each from-row's length (ascending in q): the common
// length at once, then what each longer row adds.
template <int Rows>
inline void subtract_rows(double *const to[Rows], const double *const from[4], const double factor[Rows][4],
                          const std::size_t length[4]) {
    const std::size_t count = length[0];
    const double *__restrict a = from[0], *__restrict b = from[1], *__restrict c = from[2], *__restrict d = from[3];
    if constexpr (Rows == 2) {
        double *__restrict x = to[0], *__restrict y = to[1];
        const double x0 = factor[0][0], x1 = factor[0][1], x2 = factor[0][2], x3 = factor[0][3];
        const double y0 = factor[1][0], y1 = factor[1][1], y2 = factor[1][2], y3 = factor[1][3];
        for (std::size_t i = 0; i < count; ++i) {
            const double ua = a[i], ub = b[i], uc = c[i], ud = d[i];
            x[i] -= x0 * ua + x1 * ub + x2 * uc + x3 * ud;
            y[i] -= y0 * ua + y1 * ub + y2 * uc + y3 * ud;
        }
    } else {
        double *__restrict x = to[0];
        const double x0 = factor[0][0], x1 = factor[0][1], x2 = factor[0][2], x3 = factor[0][3];
        for (std::size_t i = 0; i < count; ++i) {
            x[i] -= x0 * a[i] + x1 * b[i] + x2 * c[i] + x3 * d[i];
        }
    }
    for (int t = 0; t < Rows; ++t) {
        double *__restrict x = to[t];
        for (std::size_t q = 1; q < 4; ++q) {
            const double f = factor[t][q];
            const double *__restrict u = from[q];
            for (std::size_t i = count; i < length[q]; ++i) {
                x[i] -= f * u[i];
            }
        }
    }
}

}  // namespace

BandSystem::BandSystem(std::size_t size, std::size_t below, std::size_t above)
    : size_(size), below_(below), above_(above), width_(below + above + 1), cells_(size * width_, 0.0) {}

std::size_t BandSystem::update_rows(std::size_t r, std::size_t rows, std::size_t k0, std::size_t k1) {
    const std::size_t n = size_;
    const std::size_t first_p = r > below_ ? std::max(k0, r - below_) : k0;
    const std::size_t end_p = std::min(r, k1);
    double *to[2] = {&at(r, k1), rows == 2 ? &at(r + 1, k1) : nullptr};
    std::size_t p = first_p;
    for (; p + 4 <= end_p; p += 4) {
        const double *from[4];
        double factor[2][4] = {};
        std::size_t length[4];
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t last = std::min(p + q + above_, n - 1);
            length[q] = last >= k1 ? last + 1 - k1 : 0;
            from[q] = length[q] > 0 ? &at(p + q, k1) : to[0];
            for (std::size_t t = 0; t < rows; ++t) {
                factor[t][q] = at(r + t, p + q);
            }
        }
        if (rows == 2) {
            subtract_rows<2>(to, from, factor, length);
        } else {
            subtract_rows<1>(to, from, factor, length);
        }
    }
    for (; p < end_p; ++p) {
        const std::size_t last = std::min(p + above_, n - 1);
        if (last < k1) {
            continue;
        }
        const double *u = &at(p, k1);
        for (std::size_t t = 0; t < rows; ++t) {
            const double f = at(r + t, p);
            double *x = to[t];
            for (std::size_t i = 0; i + k1 <= last; ++i) {
                x[i] -= f * u[i];
            }
        }
    }
    return rows;
}

void BandSystem::factor() {
    const std::size_t n = size_;
    // Row r of the factors: multipliers at columns r - below .. r - 1, the
    // upper factor at r .. r + above.
    for (std::size_t k0 = 0; k0 < n; k0 += kBlock) {
        const std::size_t k1 = std::min(n, k0 + kBlock);
        // The block's own columns, pivot by pivot, in every row below.
        for (std::size_t k = k0; k < k1; ++k) {
            const double *pivot_row = &at(k, k);  // pivot_row[d]: column k + d
            const double pivot = pivot_row[0];
            const std::size_t last_row = std::min(n - 1, k + below_);
            const std::size_t span = std::min(k1 - 1, k + above_) - k;
            for (std::size_t r = k + 1; r <= last_row; ++r) {
                double *row = &at(r, k);  // row[d]: column k + d
                if (row[0] == 0.0) {
                    continue;
                }
                const double multiplier = row[0] /= pivot;
                for (std::size_t d = 1; d <= span; ++d) {
                    row[d] -= multiplier * pivot_row[d];
                }
            }
        }
        if (k1 == n) {
            break;
        }
        // Every later row the block reaches, beyond the block's columns:
        // first the block's own rows (in order, each from those above it),
        // then the rows below the block.
        const std::size_t last_row = std::min(n - 1, k1 - 1 + below_);
        for (std::size_t r = k0 + 1; r <= last_row;) {
            // Two rows at once where the whole block reaches both.
            const bool pair = r >= k1 && r + 1 <= std::min(last_row, k0 + below_);
            r += update_rows(r, pair ? 2 : 1, k0, k1);
        }
    }
}

void BandSystem::solve_factored(std::vector<double> &rhs) const {
    const std::size_t n = size_;
    // Forward with the multipliers, row by row, then back with the upper
    // factor.
    for (std::size_t r = 1; r < n; ++r) {
        const std::size_t first = r > below_ ? r - below_ : 0;
        const double *row = &at(r, first);
        double sum = rhs[r];
        for (std::size_t c = first; c < r; ++c) {
            sum -= row[c - first] * rhs[c];
        }
        rhs[r] = sum;
    }
    for (std::size_t k = n; k-- > 0;) {
        const std::size_t span = std::min(n - 1, k + above_) - k;
        const double *row = &at(k, k);
        double sum = rhs[k];
        for (std::size_t d = 1; d <= span; ++d) {
            sum -= row[d] * rhs[k + d];
        }
        rhs[k] = sum / row[0];
    }
}

}  // namespace halvern::odds
