// A square linear system whose matrix is zero outside a band about its
// diagonal, solved in place.
#pragma once

#include <cstddef>
#include <vector>

namespace halvern::odds {

class BandSystem {
public:
    // Row r may hold columns r - below to r + above.
    BandSystem(std::size_t size, std::size_t below, std::size_t above);

    std::size_t size() const { return size_; }

    // The entry at (row, column), which must lie within the band.
    double &at(std::size_t row, std::size_t column) { return cells_[row * width_ + (column + below_ - row)]; }

    // Solves the system for `rhs` by elimination without row exchanges,
    // leaving the factors in place of the matrix (so it solves once). That
    // is sound for the systems of absorbing chains solved here: every
    // column's diagonal entry is at least the sum of the magnitudes of the
    // other entries of the column, a property each elimination step keeps.
    std::vector<double> solve(std::vector<double> rhs);

private:
    // Subtracts the multiples of the pivot rows k0..k1-1 from `rows` rows
    // (one, or two that the whole block reaches) from row r on, beyond
    // column k1; returns `rows`.
    std::size_t update_rows(std::size_t r, std::size_t rows, std::size_t k0, std::size_t k1);

    std::size_t size_, below_, above_, width_;
    std::vector<double> cells_;
};

}  // namespace halvern::odds
