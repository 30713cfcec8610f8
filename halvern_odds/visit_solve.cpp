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
    start_.reserve(size + 1);
    start_.push_back(0);
}

void ChainMoves::add(std::size_t to, double chance) {
    if (to >= size_) {
        throw std::logic_error("a move to a state outside the chain");
    }
    if (chance != 0.0) {
        row_.emplace_back(std::uint32_t(to), chance);
    }
}

void ChainMoves::end_row() {
    if (start_.size() > size_) {
        throw std::logic_error("more rows than the chain has states");
    }
    // Ascending by `to`, moves to one state summed: the sweep down reads a
    // row's moves down as its first entries.
    std::stable_sort(row_.begin(), row_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t k = 0; k < row_.size(); ++k) {
        if (!to_.empty() && to_.size() > start_.back() && to_.back() == row_[k].first) {
            chance_.back() += row_[k].second;
        } else {
            to_.push_back(row_[k].first);
            chance_.push_back(row_[k].second);
        }
    }
    row_.clear();
    start_.push_back(to_.size());
}

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon() / 2;  // unit roundoff

// Vectors of GMRES kept between restarts.
constexpr std::size_t kRestart = 30;

// Moves rarer than this are left out of the preconditioner.
constexpr double kRarest = 1e-4;

// The residual a solve settles for, in the rounding of its visits: this
// many times kEps times their sum.
constexpr double kRoundingFloor = 4.0;

// The cells of the coarse correction hold this many states at least, and
// there are at most about this many cells.
constexpr std::size_t kLeastCell = 4;
constexpr std::size_t kMostCells = 4000;
// The multiply-adds the correction's factorization may take.
constexpr double kMostCoarseWork = 2e8;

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
        std::vector<std::uint32_t> terms(n_, 2);  // s and x, then a product per move in
        for (std::uint32_t to : m.to_) {
            most_terms_ = std::max<std::size_t>(most_terms_, ++terms[to]);
        }
        spend(2.0 * double(m.entries()));
        // Where each row's moves down end, and the chance of staying put.
        down_end_.resize(n_);
        stay_.assign(n_, 0.0);
        std::size_t up = 0, down = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            std::size_t k = start_[i];
            const std::size_t end = start_[i + 1];
            while (k < end && to_[k] < i) {
                down = std::max<std::size_t>(down, i - to_[k]);
                ++k;
            }
            down_end_[i] = k;
            for (; k < end; ++k) {
                if (to_[k] == i) {
                    stay_[i] += chance_[k];
                } else {
                    up = std::max<std::size_t>(up, to_[k] - i);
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
        bool by_lattice = lattices > 1;
        std::size_t block = by_lattice ? std::max<std::size_t>(1, kLeastCell / lattices) : kLeastCell;
        for (;;) {
            if (by_lattice && block * lattices >= n_) {
                by_lattice = false;
                block = std::max(kLeastCell, n_ / kMostCells + 1);
            }
            place_cells(by_lattice ? lattices : 1, block);
            std::size_t below = 0, above = 0;
            for (std::size_t i = 0; i < n_; ++i) {
                for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
                    const std::size_t to = cell_of_[to_[k]], from = cell_of_[i];
                    below = std::max(below, to > from ? to - from : 0);
                    above = std::max(above, from > to ? from - to : 0);
                }
            }
            spend(double(to_.size()));
            if (cells_ == 1 ||
                (cells_ <= kMostCells && double(cells_) * double(below + 1) * double(above + 1) <= kMostCoarseWork)) {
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
            const double xi = x[i];
            if (xi == 0.0) {
                continue;
            }
            for (std::size_t k = start[i]; k < start[i + 1]; ++k) {
                y[to[k]] -= chance[k] * xi;
            }
        }
        spend(double(start[n_] + n_));
    }

    // y solves (I - D^T) y = v, D the moves down and the stays: one sweep
    // from the top state down, each state final once every state above it
    // has passed on its share.
    void sweep_down(const std::vector<double> &v, std::vector<double> &y) {
        y = v;
        for (std::size_t i = n_; i-- > 0;) {
            const double yi = y[i] / (1.0 - stay_[i]);
            y[i] = yi;
            if (yi == 0.0) {
                continue;
            }
            for (std::size_t k = start_[i]; k < down_end_[i]; ++k) {
                y[to_[k]] += chance_[k] * yi;
            }
        }
        spend(double(to_.size() + n_));
    }

    // z = M^-1 v: a sweep, the coarse correction of what it leaves, a sweep.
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
        sweep_down(t_, u_);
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
        spend(8.0 * double(m_.entries() + n_));
        // Each sum's error term is exact; a state's low part adds up to
        // most_terms_ of them with the products' errors (each at most kEps of
        // its term), each addition rounding by kEps of what it holds; the
        // l1 sum rounds by at most n * kEps of itself.
        return l1 * (1.0 + 2.0 * double(n_) * kEps) + 4.0 * double(most_terms_) * kEps * kEps * magnitude;
    }

    bool solve(const std::vector<double> &s, double target, Visits &out) {
        std::vector<double> &x = out.visits;
        x.assign(n_, 0.0);
        std::vector<std::vector<double>> v(kRestart + 1, std::vector<double>(n_));
        std::vector<double> z(n_), w(n_);
        double best = residual_bound(s, x);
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
            std::vector<std::vector<double>> h(kRestart + 1, std::vector<double>(kRestart, 0.0));
            std::vector<double> cs(kRestart), sn(kRestart), g(kRestart + 1, 0.0);
            g[0] = beta;
            std::size_t j = 0;
            for (; j < kRestart; ++j) {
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
            if (bound < 0.5 * best) {
                stalled = 0;
            } else if (++stalled >= 2) {
                break;  // rounding holds the residual where it is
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

std::size_t visit_solve_doubles(std::size_t states) { return (kRestart + 10) * states; }

}  // namespace halvern::odds
