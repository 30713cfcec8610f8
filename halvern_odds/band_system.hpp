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
    const double &at(std::size_t row, std::size_t column) const {
        return cells_[row * width_ + (column + below_ - row)];
    }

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

    // Factors the matrix in place by elimination without row exchanges. That
    // is sound for the systems of absorbing chains solved here: every
    // column's diagonal entry is at least the sum of the magnitudes of the
    // other entries of the column, a property each elimination step keeps.
    void factor();

    // Solves the factored system for `rhs`, as often as asked.
    void solve_factored(std::vector<double> &rhs) const;

    // Both at once, for a system solved once.
    std::vector<double> solve(std::vector<double> rhs) {
        factor();
        solve_factored(rhs);
        return rhs;
    }

    // Multiply-adds of factor() and of one solve_factored(), about.
    double factor_work() const { return double(size_) * double(below_) * double(above_); }
    double solve_work() const { return double(size_) * double(below_ + above_ + 1); }
    std::size_t cells() const { return cells_.size(); }

private:
    // Subtracts the multiples of the pivot rows k0..k1-1 from `rows` rows
    // (one, or two that the whole block reaches) from row r on, beyond
    // column k1; returns `rows`.
    std::size_t update_rows(std::size_t r, std::size_t rows, std::size_t k0, std::size_t k1);

    std::size_t size_, below_, above_, width_;
    std::vector<double> cells_;
};

}  // namespace halvern::odds
