// The interpreter's shared random generator, lent to the native loop.
//
// Native spins are allowed only while the name `random` in the module reaches
// the very module, generator and methods found when the module was set up,
// with nothing replaced on the module, its shared instance or its classes:
// then random.randint(0, 36) is known to draw exactly as Mt19937::spin() does.
// The generator's state is read once when the loan starts and written back
// before anything else may look at it: before any other Python code runs, at
// every pause and when the call ends, by return or by exception.
#pragma once

#include <pybind11/pybind11.h>

#include "halvern/namespace.hpp"
#include "halvern/sizing/mt19937.hpp"
#include "halvern/sizing/native_run.hpp"

namespace halvern::sizing {

namespace py = pybind11;

// Strong references to the stock pieces of the random module, taken when the
// module binds it.
class StockRandom {
public:
    // Empty (native spins never allowed) when the module does not look stock.
    static StockRandom capture(py::handle random_module);

    // The shared generator when `bound` (what the name `random` holds now) is
    // the stock module with nothing replaced; a null handle otherwise.
    py::handle shared_generator(py::handle bound) const;

    void read_state(py::handle generator, Mt19937 &mt) const;
    void write_state(py::handle generator, const Mt19937 &mt) const;

private:
    bool stock_function(py::handle fn, size_t which) const;

    py::object module_, generator_, generator_class_, base_class_, mro_, index_;
    // randint, randrange, _randbelow: the function, its code and defaults.
    py::object functions_[3], codes_[3], defaults_[3];
    py::object getrandbits_, getstate_, setstate_;
};

class GeneratorLoan {
public:
    GeneratorLoan(const Namespace &ns, const StockRandom &stock);
    ~GeneratorLoan();
    GeneratorLoan(const GeneratorLoan &) = delete;
    GeneratorLoan &operator=(const GeneratorLoan &) = delete;

    // True when native spins may go on: the loan is held, or the stock
    // conditions hold now and the state has just been read.
    bool take();

    // Writes the state back; required before anything may run Python code.
    void give_back();

    // Writes the state back, lets the interpreter's signal handlers act
    // (KeyboardInterrupt leaves from here) and, often enough for them to get
    // their turn, its other threads run; then starts a new slice. The next
    // take() looks at everything afresh.
    void pause();

    Mt19937 &generator() { return mt_; }
    Slice &slice() { return slice_; }

private:
    const Namespace &ns_;
    const StockRandom &stock_;
    py::object lent_;  // the shared generator while the loan is held
    Mt19937 mt_;
    Slice slice_;
    // A thread waiting for the lock asks for it only after a whole switch
    // interval without any hand-over, and a release and retake counts as
    // one: so the lock is let go a little less often than that.
    std::chrono::microseconds release_every_;
    std::chrono::steady_clock::time_point last_release_;
};

}  // namespace halvern::sizing
