// A square linear system whose matrix is zero outside a band about its
// diagonal, solved in place.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvern::odds {

class BandSystem {
public:
    // Row r may hold columns r - below to r + above.
    BandSystem(std::size_t size, std::size_t below, std::size_t above);

    std::size_t size() const { return size_; }

    // The entry at (row, column), which must lie within the band; the
    // solver also takes its row pointers from here.
    double &at(std::size_t row, std::size_t column) { return cells_[row * width_ + (column + below_ - row)]; }

    // The same, checked: an entry set outside the band would land in a
    // neighbouring row's cells and corrupt the system without a sign.
    double &entry(std::size_t row, std::size_t column) {
        if (row >= size_ || column >= size_ || column + below_ < row || column > row + above_) {
            throw std::logic_error("an entry outside the band of the play's system: row " + std::to_string(row) +
                                   ", column " + std::to_string(column) + ", band " + std::to_string(below_) +
                                   " below, " + std::to_string(above_) + " above");
        }
        return at(row, column);
    }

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
