// The interpreter's Mersenne Twister, word for word, and its roulette spin.
//
// Plain C++: the state is the one the interpreter's generator reports through
// getstate() (624 words and the position of the next one), and spin()
// consumes exactly the words that random.randint(0, 36) consumes, so a run
// can borrow the generator's state, spin natively and hand the state back
// with the same meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rules/game.hpp"

namespace halvern::sizing {

class Mt19937 {
public:
    static constexpr std::size_t kWords = 624;
    // randint(0, 36) draws words of this many bits until one is below
    // rules::kPockets: 37 outcomes need 6 bits.
    static constexpr int kSpinBits = 6;

    const std::uint32_t *words() const { return words_; }
    // The next word to use; kWords when the block is used up.
    std::size_t position() const { return position_; }

    void set_state(const std::uint32_t (&words)[kWords], std::size_t position) {
        for (std::size_t k = 0; k < kWords; ++k) {
            words_[k] = words[k];
        }
        position_ = position > kWords ? kWords : position;
        next_ = count_ = 0;
    }

    // randint(0, 36): the top kSpinBits bits of one word are taken, and
    // taken again from the next word while they say kPockets or more.
    unsigned spin() {
        if (next_ == count_) {
            refill();
        }
        position_ = after_[next_];
        return results_[next_++];
    }

private:
    static constexpr std::size_t kShift = 397;

    static std::uint32_t temper(std::uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= y >> 18;
        return y;
    }

    static std::uint32_t mix(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
        std::uint32_t y = (upper & 0x80000000U) | (lower & 0x7fffffffU);
        return far ^ (y >> 1) ^ ((y & 1U) ? 0x9908b0dfU : 0U);
    }

    // The next block of 624 words, in place.
    void twist() {
        std::size_t k = 0;
        for (; k < kWords - kShift; ++k) {
            words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift]);
        }
        for (; k < kWords - 1; ++k) {
            words_[k] = mix(words_[k], words_[k + 1], words_[k + kShift - kWords]);
        }
        words_[kWords - 1] = mix(words_[kWords - 1], words_[0], words_[kShift - 1]);
        position_ = 0;
    }

    // Works out the spins that the rest of the block holds at once: each
    // accepted word gives one result, and the position after it is kept so
    // that the state can be handed back after any spin. Rejected words after
    // the last accepted one stay unused until the next spin needs them.
    void refill() {
        next_ = count_ = 0;
        while (count_ == 0) {
            if (position_ >= kWords) {
                twist();
            }
            for (std::size_t k = position_; k < kWords; ++k) {
                unsigned r = temper(words_[k]) >> (32 - kSpinBits);
                results_[count_] = static_cast<std::uint8_t>(r);
                after_[count_] = static_cast<std::uint16_t>(k + 1);
                count_ += r < rules::kPockets ? 1 : 0;
            }
            if (count_ == 0) {
                position_ = kWords;
            }
        }
    }

    std::uint32_t words_[kWords] = {};
    std::size_t position_ = kWords;
    // Spins worked out ahead: results_[next_ .. count_).
    std::uint8_t results_[kWords] = {};
    std::uint16_t after_[kWords] = {};
    std::size_t next_ = 0, count_ = 0;
};

}  // namespace halvern::sizing
