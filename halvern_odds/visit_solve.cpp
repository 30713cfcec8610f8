#include "halvern_odds/visit_solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "halvern_odds/band_system.hpp"

namespace halvern::odds {

ChainMoves::ChainMoves(std::size_t size) : size_(size) {
    if (size >= std::size_t(std::numeric_limits<std::uint32_t>::max())) {
        throw std::length_error("a chain of more states than its indices hold");
    }
    start_.push_back(0);
}

void ChainMoves::set_alike(std::size_t first, std::size_t last, std::vector<std::pair<std::int64_t, double>> offsets) {
    if (first > last || last >= size_ || start_.size() > first + 1) {
        throw std::logic_error("alike rows outside the chain or already built");
    }
    // Ascending: the first and the last move bound the others.
    if (!offsets.empty() && (std::int64_t(first) + offsets.front().first < 0 ||
                             std::int64_t(last) + offsets.back().first >= std::int64_t(size_))) {
        throw std::logic_error("a move to a state outside the chain");
    }
    alike_first_ = first;
    alike_last_ = last;
    alike_ = std::move(offsets);
}

void ChainMoves::add_alike_row() {
    const std::size_t row = start_.size() - 1;
    if (row < alike_first_ || row > alike_last_ || !row_.empty()) {
        throw std::logic_error("an alike row out of its run");
    }
    start_.push_back(to_.size());
}

void ChainMoves::add(std::size_t to, double chance) {
    if (to >= size_) {
        throw std::logic_error("a move to a state outside the chain");
    }
    if (chance != 0.0) {
        row_.emplace_back(std::uint32_t(to), chance);
    }
}

void settle_row(std::vector<std::pair<std::uint32_t, double>> &row) {
    // (Moves to one state are summed smallest first.)
    std::sort(row.begin(), row.end(), [](const auto &a, const auto &b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (kept > 0 && row[kept - 1].first == row[k].first) {
            row[kept - 1].second += row[k].second;
        } else {
            row[kept++] = row[k];
        }
    }
    row.resize(kept);
}

void ChainMoves::end_row() {
    if (start_.size() > size_) {
        throw std::logic_error("more rows than the chain has states");
    }
    // Ascending by `to`: the sweep down reads a row's moves down as its
    // first entries.
    settle_row(row_);
    for (const auto &[to, chance] : row_) {
        to_.push_back(to);
        chance_.push_back(chance);
    }
    row_.clear();
    start_.push_back(to_.size());
}

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon() / 2;  // unit roundoff

// Vectors of GMRES kept between restarts: this many, or fewer where the
// states are so many that they would hold more than kMostKrylovDoubles.
constexpr std::size_t kRestart = 30;
constexpr std::size_t kLeastRestart = 8;
constexpr double kMostKrylovDoubles = 62.5e6;  // 500 MB

std::size_t restart_for(std::size_t states) {
    const double room = kMostKrylovDoubles / double(std::max<std::size_t>(states, 1)) - 1.0;
    return std::size_t(std::clamp(room, double(kLeastRestart), double(kRestart)));
}

// Moves rarer than this are left out of the preconditioner.
constexpr double kRarest = 1e-4;

// The residual a solve settles for, in the rounding of its visits: this
// many times kEps times their sum.
constexpr double kRoundingFloor = 4.0;
// Within this factor of that, a solve that stops gaining is held by rounding.
constexpr double kStallZone = 1e6;

// The cells of the coarse correction hold this many states at least, and
// there are at most about this many cells, or one for every
// kStatesPerCell states of a longer chain.
constexpr std::size_t kLeastCell = 4;
constexpr std::size_t kMostCells = 4000;
constexpr std::size_t kStatesPerCell = 32;
// The multiply-adds the correction's factorization may take, and the
// doubles its band may hold (160 MB).
constexpr double kMostCoarseWork = 2e8;
constexpr double kMostCoarseCells = 2e7;

double dot(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s += a[i] * b[i];
    }
    return s;
}

}  // namespace

class VisitSolver {
public:
    VisitSolver(const ChainMoves &m, std::size_t period, double budget, double &work)
        : m_(m), n_(m.size()), budget_(budget), work_(work) {
        if (m.start_.size() != n_ + 1) {
            throw std::logic_error("a chain with rows missing");
        }
        // The preconditioner works on the moves without the rarest (the
        // long tails of a wait's zeros): it need only be near the chain's
        // inverse, and each pass over the moves is most of its cost. The
        // residual and GMRES's own products take every move.
        start_.reserve(n_ + 1);
        start_.push_back(0);
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t k = m.start_[i]; k < m.start_[i + 1]; ++k) {
                if (m.chance_[k] >= kRarest) {
                    to_.push_back(m.to_[k]);
                    chance_.push_back(m.chance_[k]);
                }
            }
            start_.push_back(to_.size());
        }
        if (m.alike_first_ <= m.alike_last_) {
            alike_first_ = m.alike_first_;
            alike_last_ = m.alike_last_;
            alike_ = m.alike_;
            for (const auto &move : alike_) {
                if (move.second >= kRarest) {
                    alike_trimmed_.push_back(move);
                    if (move.first < 0) {
                        alike_down_.push_back(move);
                        alike_gap_ = std::min<std::size_t>(alike_gap_, std::size_t(-move.first));
                    } else if (move.first > 0) {
                        alike_up_.push_back(move);
                        alike_up_gap_ = std::min<std::size_t>(alike_up_gap_, std::size_t(move.first));
                    }
                }
            }
        }
        // Terms summed into one state's residual: s and x, a product per
        // move kept in, and at most one from each alike move.
        std::vector<std::uint32_t> terms(n_, 2);
        for (std::uint32_t to : m.to_) {
            most_terms_ = std::max<std::size_t>(most_terms_, ++terms[to]);
        }
        most_terms_ = std::max<std::size_t>(most_terms_, 2) + alike_.size();
        spend(2.0 * double(m.moves()));
        // Where each row's moves down end, and the chance of staying put.
        down_end_.resize(n_);
        stay_.assign(n_, 0.0);
        for (std::size_t i = 0; i < n_; ++i) {
            std::size_t k = start_[i];
            const std::size_t end = start_[i + 1];
            while (k < end && to_[k] < i) {
                ++k;
            }
            down_end_[i] = k;
            for (; k < end && to_[k] == i; ++k) {
                stay_[i] += chance_[k];
            }
            if (i >= alike_first_ && i <= alike_last_) {
                for (const auto &[offset, c] : alike_trimmed_) {
                    if (offset == 0) {
                        stay_[i] += c;
                    }
                }
            }
            if (!(stay_[i] < 1.0)) {
                throw std::invalid_argument("a state the chain never leaves");
            }
        }
        // The coarse correction: cells of states alike in the chain's
        // period (which its common moves keep) and near one another, its
        // matrix the chain's summed over the cells. A chain whose rarer
        // moves alone leave its period's lattice nearly falls apart into
        // one chain per lattice, and a cell holds states of one lattice so
        // that the correction can carry each apart. Cells grow until the
        // correction's factorization is cheap beside the iterations.
        const std::size_t lattices = std::max<std::size_t>(1, std::min(period, n_));
        // Cells of one lattice first, then (where those would not be cheap)
        // cells of neighbouring states, each growing until cheap enough; one
        // cell of every state always is.
        // At least kMostCells cells, and more for long chains, so that a cell
        // stays short beside the chain's moves.
        const std::size_t most_cells = std::max(kMostCells, n_ / kStatesPerCell);
        bool by_lattice = lattices > 1;
        std::size_t block = by_lattice ? std::max<std::size_t>(1, kLeastCell / lattices) : kLeastCell;
        for (;;) {
            if (by_lattice && block * lattices >= n_) {
                by_lattice = false;
                block = std::max(kLeastCell, n_ / most_cells + 1);
            }
            place_cells(by_lattice ? lattices : 1, block);
            std::size_t below = 0, above = 0;
            auto reach = [&](std::size_t from, std::size_t to) {
                const std::size_t a = cell_of_[from], b = cell_of_[to];
                below = std::max<std::size_t>(below, b > a ? b - a : 0);
                above = std::max<std::size_t>(above, a > b ? a - b : 0);
            };
            for (std::size_t i = 0; i < n_; ++i) {
                for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
                    reach(i, to_[k]);
                }
            }
            // The cells repeat along the states with a period of one block
            // of every lattice: one period of the alike run shows its reach.
            const std::size_t period_rows = (by_lattice ? lattices : 1) * block;
            for (std::size_t r = alike_first_; r <= std::min(alike_last_, alike_first_ + period_rows); ++r) {
                for (const auto &move : alike_trimmed_) {
                    reach(r, std::size_t(std::ptrdiff_t(r) + move.first));
                }
            }
            spend(double(to_.size()) + double(period_rows * alike_trimmed_.size()));
            if (cells_ == 1 ||
                (cells_ <= most_cells && double(cells_) * double(below + 1) * double(above + 1) <= kMostCoarseWork &&
                 double(cells_) * double(below + above + 1) <= kMostCoarseCells)) {
                coarse_ = std::make_unique<BandSystem>(cells_, below, above);
                break;
            }
            block *= 2;
        }
        // Each column's diagonal is at least the sum of the magnitudes of the
        // column's other entries (a state's moves within the chain sum to at
        // most 1), which elimination without exchanges needs.
        for (std::size_t i = 0; i < n_; ++i) {
            const std::size_t from = cell_of_[i];
            coarse_->at(from, from) += 1.0;
            for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
                coarse_->entry(cell_of_[to_[k]], from) -= chance_[k];
            }
            if (i >= alike_first_ && i <= alike_last_) {
                for (const auto &[offset, c] : alike_trimmed_) {
                    coarse_->entry(cell_of_[std::size_t(std::ptrdiff_t(i) + offset)], from) -= c;
                }
            }
        }
        spend(double(to_.size()) + coarse_->factor_work());
        coarse_->factor();
    }

    // y = (I - Q^T) x, with every move (`all`) or the preconditioner's.
    void apply(const std::vector<double> &x, std::vector<double> &y, bool all = true) {
        const std::size_t *start = all ? m_.start_.data() : start_.data();
        const std::uint32_t *to = all ? m_.to_.data() : to_.data();
        const double *chance = all ? m_.chance_.data() : chance_.data();
        y = x;
        for (std::size_t i = 0; i < n_; ++i) {
            if (i == alike_first_) {
                // The run of alike rows, one move at a time over all of it.
                for (const auto &[offset, c] : all ? alike_ : alike_trimmed_) {
                    double *__restrict out = y.data() + std::ptrdiff_t(alike_first_) + offset;
                    const double *__restrict in = x.data() + alike_first_;
                    const std::size_t count = alike_last_ + 1 - alike_first_;
                    for (std::size_t r = 0; r < count; ++r) {
                        out[r] -= c * in[r];
                    }
                }
                i = alike_last_;
                continue;
            }
            const double xi = x[i];
            if (xi == 0.0) {
                continue;
            }
            for (std::size_t k = start[i]; k < start[i + 1]; ++k) {
                y[to[k]] -= chance[k] * xi;
            }
        }
        const double alike_rows = alike_first_ <= alike_last_ ? double(alike_last_ + 1 - alike_first_) : 0.0;
        spend(double(start[n_] + n_) + alike_rows * double((all ? alike_ : alike_trimmed_).size()));
    }

    // A block bottom .. top-1 of the alike run within a sweep, final once
    // every share that reaches it has come in: each state's visits kept,
    // then passed on a move at a time (no move stays within the block).
    static void pass_on_block(std::vector<double> &y, std::size_t bottom, std::size_t top, double keep,
                              const std::vector<std::pair<std::int64_t, double>> &moves) {
        for (std::size_t r = bottom; r < top; ++r) {
            y[r] *= keep;
        }
        for (const auto &[offset, c] : moves) {
            double *__restrict out = y.data() + std::ptrdiff_t(bottom) + offset;
            const double *__restrict in = y.data() + bottom;
            for (std::size_t r = 0; r < top - bottom; ++r) {
                out[r] += c * in[r];
            }
        }
    }

    // y solves (I - D^T) y = v, D the moves down and the stays: one sweep
    // from the top state down, each state final once every state above it
    // has passed on its share.
    void sweep_down(const std::vector<double> &v, std::vector<double> &y) {
        y = v;
        for (std::size_t i = n_; i-- > 0;) {
            if (i == alike_last_ && alike_first_ <= alike_last_ && !alike_down_.empty()) {
                // The run of alike rows in blocks no move down stays within:
                // each block is final once those above have passed on their
                // shares, and passes on its own a move at a time.
                const double keep = 1.0 / (1.0 - stay_[i]);
                std::size_t top = i + 1;
                while (top > alike_first_) {
                    const std::size_t bottom = top - std::min(alike_gap_, top - alike_first_);
                    pass_on_block(y, bottom, top, keep, alike_down_);
                    top = bottom;
                }
                i = alike_first_;
                continue;
            }
            const double yi = y[i] / (1.0 - stay_[i]);
            y[i] = yi;
            if (yi == 0.0) {
                continue;
            }
            for (std::size_t k = start_[i]; k < down_end_[i]; ++k) {
                y[to_[k]] += chance_[k] * yi;
            }
        }
        const double alike_rows = alike_first_ <= alike_last_ ? double(alike_last_ + 1 - alike_first_) : 0.0;
        spend(double(to_.size() + n_) + alike_rows * double(alike_down_.size()));
    }

    // y solves (I - U^T) y = v, U the moves up and the stays: the sweep
    // the other way, from the bottom state up.
    void sweep_up(const std::vector<double> &v, std::vector<double> &y) {
        y = v;
        for (std::size_t i = 0; i < n_; ++i) {
            if (i == alike_first_ && alike_first_ <= alike_last_ && !alike_up_.empty()) {
                const double keep = 1.0 / (1.0 - stay_[i]);
                std::size_t bottom = alike_first_;
                while (bottom <= alike_last_) {
                    const std::size_t top = bottom + std::min(alike_up_gap_, alike_last_ + 1 - bottom);
                    pass_on_block(y, bottom, top, keep, alike_up_);
                    bottom = top;
                }
                i = alike_last_;
                continue;
            }
            const double yi = y[i] / (1.0 - stay_[i]);
            y[i] = yi;
            if (yi == 0.0) {
                continue;
            }
            for (std::size_t k = down_end_[i]; k < start_[i + 1]; ++k) {
                if (to_[k] > i) {
                    y[to_[k]] += chance_[k] * yi;
                }
            }
        }
        const double alike_rows = alike_first_ <= alike_last_ ? double(alike_last_ + 1 - alike_first_) : 0.0;
        spend(double(to_.size() + n_) + alike_rows * double(alike_up_.size()));
    }

    // z = M^-1 v: a sweep down, the coarse correction of what it leaves,
    // a sweep up (chains that often win need the moves up carried too).
    void precondition(const std::vector<double> &v, std::vector<double> &z) {
        sweep_down(v, z);
        apply(z, t_, false);
        std::vector<double> &sums = coarse_rhs_;
        sums.assign(cells_, 0.0);
        for (std::size_t i = 0; i < n_; ++i) {
            sums[cell_of_[i]] += v[i] - t_[i];
        }
        coarse_->solve_factored(sums);
        for (std::size_t i = 0; i < n_; ++i) {
            z[i] += sums[cell_of_[i]];
        }
        apply(z, t_, false);
        for (std::size_t i = 0; i < n_; ++i) {
            t_[i] = v[i] - t_[i];
        }
        sweep_up(t_, u_);
        for (std::size_t i = 0; i < n_; ++i) {
            z[i] += u_[i];
        }
        spend(coarse_->solve_work() + 4.0 * double(n_));
    }

    // A bound on the sum of |s - (I - Q^T) x|: each component summed in
    // twice a double's precision (every product's error and every sum's
    // kept), then a margin for what even that rounds.
    double residual_bound(const std::vector<double> &s, const std::vector<double> &x) {
        std::vector<double> hi(s), lo(n_, 0.0);
        double magnitude = 0.0;
        auto add = [&](std::size_t j, double value, double error) {
            const double sum = hi[j] + value;
            const double back = sum - hi[j];
            lo[j] += (hi[j] - (sum - back)) + (value - back) + error;
            hi[j] = sum;
        };
        for (std::size_t i = 0; i < n_; ++i) {
            add(i, -x[i], 0.0);
            magnitude += std::abs(s[i]) + std::abs(x[i]);
        }
        for (std::size_t i = 0; i < n_; ++i) {
            if (i == alike_first_) {
                for (const auto &[offset, c] : alike_) {
                    for (std::size_t r = alike_first_; r <= alike_last_; ++r) {
                        const double product = c * x[r];
                        add(std::size_t(std::ptrdiff_t(r) + offset), product, std::fma(c, x[r], -product));
                        magnitude += std::abs(product);
                    }
                }
                i = alike_last_;
                continue;
            }
            for (std::size_t k = m_.start_[i]; k < m_.start_[i + 1]; ++k) {
                const double product = m_.chance_[k] * x[i];
                add(m_.to_[k], product, std::fma(m_.chance_[k], x[i], -product));
                magnitude += std::abs(product);
            }
        }
        double l1 = 0.0;
        for (std::size_t j = 0; j < n_; ++j) {
            l1 += std::abs(hi[j] + lo[j]);
        }
        spend(8.0 * double(m_.moves() + n_));
        // Each sum's error term is exact; a state's low part adds up to
        // most_terms_ of them with the products' errors (each at most kEps of
        // its term), each addition rounding by kEps of what it holds; the
        // l1 sum rounds by at most n * kEps of itself.
        return l1 * (1.0 + 2.0 * double(n_) * kEps) + 4.0 * double(most_terms_) * kEps * kEps * magnitude;
    }

    bool solve(const std::vector<double> &s, double target, Visits &out) {
        std::vector<double> &x = out.visits;
        x.assign(n_, 0.0);
        const std::size_t restart = restart_for(n_);
        std::vector<std::vector<double>> v(restart + 1, std::vector<double>(n_));
        std::vector<double> z(n_), w(n_);
        // With no visits yet the residual is the start itself.
        double best = 0.0;
        for (double e : s) {
            best += std::abs(e);
        }
        best *= 1.0 + 2.0 * double(n_) * kEps;
        out.residual_bound = best_ = best;
        kept_ = x;
        std::size_t stalled = 0;
        // The residual cannot fall far below what rounding each visit to a
        // double leaves (a share kEps of every visit, moved on by moves that
        // sum to at most 1): solving on past that only spends.
        auto attainable = [&] {
            double mass = 0.0;
            for (double e : x) {
                mass += std::abs(e);
            }
            return std::max(target, kRoundingFloor * kEps * mass);
        };
        double reach = target;
        while (best > reach) {
            // r = s - A x
            apply(x, w);
            for (std::size_t i = 0; i < n_; ++i) {
                v[0][i] = s[i] - w[i];
            }
            const double beta = std::sqrt(dot(v[0], v[0]));
            if (beta == 0.0) {
                break;
            }
            for (double &e : v[0]) {
                e /= beta;
            }
            // Stop a cycle where its residual, by its own estimate, could
            // meet the target even if it lay on one state alone.
            const double aim = reach / std::sqrt(double(n_)) * 0.5;
            std::vector<std::vector<double>> h(restart + 1, std::vector<double>(restart, 0.0));
            std::vector<double> cs(restart), sn(restart), g(restart + 1, 0.0);
            g[0] = beta;
            std::size_t j = 0;
            for (; j < restart; ++j) {
                precondition(v[j], z);
                apply(z, w);
                for (std::size_t k = 0; k <= j; ++k) {  // modified Gram-Schmidt
                    const double hk = dot(w, v[k]);
                    h[k][j] = hk;
                    for (std::size_t i = 0; i < n_; ++i) {
                        w[i] -= hk * v[k][i];
                    }
                }
                spend(2.0 * double(j + 1) * double(n_));
                const double norm = std::sqrt(dot(w, w));
                h[j + 1][j] = norm;
                for (std::size_t k = 0; k < j; ++k) {
                    const double a = h[k][j], b = h[k + 1][j];
                    h[k][j] = cs[k] * a + sn[k] * b;
                    h[k + 1][j] = -sn[k] * a + cs[k] * b;
                }
                const double r = std::hypot(h[j][j], h[j + 1][j]);
                cs[j] = r == 0.0 ? 1.0 : h[j][j] / r;
                sn[j] = r == 0.0 ? 0.0 : h[j + 1][j] / r;
                h[j][j] = r;
                h[j + 1][j] = 0.0;
                g[j + 1] = -sn[j] * g[j];
                g[j] = cs[j] * g[j];
                ++out.iterations;
                if (norm == 0.0 || std::abs(g[j + 1]) <= aim) {
                    ++j;
                    break;
                }
                for (std::size_t i = 0; i < n_; ++i) {
                    v[j + 1][i] = w[i] / norm;
                }
            }
            // x += M^-1 (V y), y from the triangle.
            std::vector<double> y(j, 0.0);
            for (std::size_t k = j; k-- > 0;) {
                double sum = g[k];
                for (std::size_t l = k + 1; l < j; ++l) {
                    sum -= h[k][l] * y[l];
                }
                y[k] = h[k][k] == 0.0 ? 0.0 : sum / h[k][k];
            }
            std::fill(w.begin(), w.end(), 0.0);
            for (std::size_t k = 0; k < j; ++k) {
                for (std::size_t i = 0; i < n_; ++i) {
                    w[i] += y[k] * v[k][i];
                }
            }
            precondition(w, z);
            for (std::size_t i = 0; i < n_; ++i) {
                x[i] += z[i];
            }
            const double bound = residual_bound(s, x);
            // Near what rounding allows, two restarts that do not halve the
            // bound end the solve; far above it, only the budget does (a
            // long chain's first restarts may not shrink its sum of |r|).
            if (bound < 0.5 * best) {
                stalled = 0;
            } else if (best <= kStallZone * reach && ++stalled >= 2) {
                break;
            }
            if (bound < best) {
                best = best_ = bound;
                out.residual_bound = bound;
                kept_ = x;
            }
            reach = attainable();
        }
        x = kept_;
        return out.residual_bound <= target;
    }

    // The best visits proved so far and their bound (none: infinite).
    void keep_best(Visits &out) const {
        out.visits = kept_;
        out.residual_bound = kept_.empty() ? std::numeric_limits<double>::infinity() : best_;
    }

private:
    // Cell (q, r) holds the states i with i mod lattices == r and
    // (i / lattices) / block == q; cells no state falls in are left out.
    void place_cells(std::size_t lattices, std::size_t block) {
        std::vector<std::size_t> index(n_);
        std::size_t most = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            index[i] = (i / lattices / block) * lattices + i % lattices;
            most = std::max(most, index[i]);
        }
        std::vector<std::uint32_t> renumbered(most + 1, 0);
        for (std::size_t i = 0; i < n_; ++i) {
            renumbered[index[i]] = 1;
        }
        cells_ = 0;
        for (std::uint32_t &r : renumbered) {
            r = r ? std::uint32_t(cells_++) : 0;
        }
        cell_of_.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            cell_of_[i] = renumbered[index[i]];
        }
    }

    void spend(double w) {
        work_ += w;
        budget_ -= w;
        if (budget_ < 0.0) {
            throw Spent{};
        }
    }

public:
    struct Spent {};

private:
    const ChainMoves &m_;
    std::size_t n_;
    double budget_;
    double &work_;
    std::size_t alike_first_ = std::numeric_limits<std::size_t>::max(), alike_last_ = 0;
    std::vector<std::pair<std::int64_t, double>> alike_, alike_trimmed_, alike_down_, alike_up_;
    std::size_t alike_up_gap_ = std::numeric_limits<std::size_t>::max();  // the shortest move up among them
    std::size_t alike_gap_ = std::numeric_limits<std::size_t>::max();     // the shortest move down among them
    std::vector<std::size_t> start_, down_end_;
    std::vector<std::uint32_t> to_;
    std::vector<double> chance_;
    std::vector<double> stay_;
    std::vector<std::uint32_t> cell_of_;
    std::size_t cells_ = 1;
    std::unique_ptr<BandSystem> coarse_;
    std::vector<double> t_, u_, coarse_rhs_, kept_;
    double best_ = std::numeric_limits<double>::infinity();
    std::size_t most_terms_ = 0;  // terms summed into one state's residual at most
};

bool solve_visits(const ChainMoves &moves, std::size_t period, const std::vector<double> &start, double target,
                  double budget, Visits &out, double &work) {
    out.visits.clear();
    out.residual_bound = std::numeric_limits<double>::infinity();
    std::unique_ptr<VisitSolver> solver;
    try {
        solver = std::make_unique<VisitSolver>(moves, period, budget, work);
        return solver->solve(start, target, out);
    } catch (const VisitSolver::Spent &) {
        // The visits whose bound was proved, not those of a cycle cut short.
        if (solver) {
            solver->keep_best(out);
        }
        return false;
    }
}

std::size_t visit_solve_doubles(std::size_t states) { return (restart_for(states) + 12) * states; }

}  // namespace halvern::odds
