// The ceiling: the best chance any betting of one kind per spin can give of
// reaching the goal line before the loss floor, counted in chip units.
//
// Plain C++. The player's only state that matters is the balance: the wheel
// forgets, so no history can do better than a rule that picks a wager from
// the balance alone. Balances are counted in the largest amount every chip
// is a multiple of (the chip unit), from the floor's side: level x stakes at
// most x units, since no stake may take the balance below the floor, and a
// win that reaches or passes the goal line ends the play won (so no stake
// beyond the smallest that reaches it is worth trying). Every wager loses
// with a chance of at least 1/37 and a loss lowers the balance, so every
// rule ends with certainty; policy iteration over these rules then finds
// the best one in a few rounds, each of which solves the chosen rule's
// chances exactly (a banded linear system, or iteration between an upper
// and a lower bound until the two meet). The rule handed back is solved
// once more after its ties are settled, and its chance is the answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "halvern_odds/bounds.hpp"

namespace halvern::odds {

// The wagers, in the order that decides between equal ones, and the order
// of the table's maxima for the first seven.
enum class WagerKind { straight, split, street, corner, six_line, dozen, even, straights };
constexpr int kLayoutKinds = 7;

// The name a player reads for a kind.
const char *kind_name(WagerKind kind);

struct CeilingTerms {
    std::int64_t initial_balance;     // cents, positive
    std::int64_t goal;                // cents, positive
    std::int64_t max_loss;            // cents, positive, at most initial_balance
    std::vector<std::int64_t> chips;  // cents, each positive; at least one
    // The maximum stake of each layout kind in cents (straight up per
    // number, which also caps every number of "straights"); none for no
    // maximum.
    std::array<std::optional<std::int64_t>, kLayoutKinds> maxima;
};

// One wager at one balance, in cents.
struct Wager {
    std::int64_t balance;
    WagerKind kind;
    int numbers;         // numbers the wager covers
    std::int64_t total;  // the whole stake
};

struct Ceiling {
    double probability = 0.0;
    std::optional<Wager> first_wager;  // none when the initial balance cannot stake a chip
    // Every balance level below the goal line at which a chip can be staked,
    // ascending, with the wager the best rule places there.
    std::vector<Wager> policy;
};

// Two chances within this fraction of the larger are taken as equal: the
// solved chances carry rounding of about 1e-14 of their size, so wagers
// equal in truth come out within it, while wagers that truly differ by less
// than it change the chance by less than any figure shown.
constexpr double kEqualChance = 1e-12;

// Bounds of one solve, checked before it runs: balance levels (about 150
// bytes each), and the wagers one round compares over all the levels
// (about a second's work per round at most).
constexpr std::size_t kMaxCeilingLevels = 1'000'000;
constexpr double kMaxCeilingWagers = 1e9;

// Throws ModelTooLarge beyond those bounds; std::invalid_argument for terms
// outside their stated ranges.
Ceiling solve_ceiling(const CeilingTerms &terms);

}  // namespace halvern::odds
