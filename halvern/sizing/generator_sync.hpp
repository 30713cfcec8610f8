// The interpreter's shared random generator, lent to the native loop.
//
// Native spins are allowed only while the name `random` in the module reaches
// the very module, generator and methods found when the module was set up,
// with nothing replaced on the module, its shared instance or its classes:
// then random.randint(0, 36) is known to draw exactly as Mt19937::spin() does.
// The generator's state is read once when the loan starts and written back
// before anything else may look at it: before any other Python code runs, at
// every pause and when the call ends, by return or by exception.
//
// Reading and writing the whole state costs as much as a few hundred draws,
// so a call's first spins take their draws from the generator directly, one
// by one, and only a call that goes on longer borrows the state.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "common/namespace.hpp"
#include "halvern/sizing/mt19937.hpp"
#include "halvern/sizing/native_run.hpp"

namespace halvern::sizing {

namespace py = pybind11;

// Draws taken one at a time from the stock generator through its own
// getrandbits, exactly as randint(0, 36) takes them.
class DirectSpins {
public:
    DirectSpins(py::handle getrandbits, py::handle generator)
        : getrandbits_(getrandbits), generator_(generator), bits_(py::int_(Mt19937::kSpinBits)) {}

    unsigned spin() {
        for (;;) {
            PyObject *args[] = {generator_.ptr(), bits_.ptr()};
            PyObject *bits = PyObject_Vectorcall(getrandbits_.ptr(), args, 2, nullptr);
            if (!bits) {
                throw py::error_already_set();
            }
            long r = PyLong_AsLong(bits);
            Py_DECREF(bits);
            if (r >= 0 && r < rules::kPockets) {
                return static_cast<unsigned>(r);
            }
        }
    }

private:
    py::handle getrandbits_, generator_;
    py::object bits_;
};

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
    DirectSpins direct_spins(py::handle generator) const { return DirectSpins(getrandbits_, generator); }
    void write_state(py::handle generator, const Mt19937 &mt) const;

    template <class Visit>
    void each_reference(Visit &&visit) {
        for (py::object *ref : {&module_, &generator_, &generator_class_, &base_class_, &mro_, &index_, &getrandbits_,
                                &getstate_, &setstate_}) {
            visit(*ref);
        }
        for (int k = 0; k < 3; ++k) {
            visit(functions_[k]);
            visit(codes_[k]);
            visit(defaults_[k]);
        }
        for (py::object &key : keys_) {
            visit(key);
        }
    }

private:
    bool stock_function(py::handle fn, size_t which) const;

    py::object module_, generator_, generator_class_, base_class_, mro_, index_;
    // randint, randrange, _randbelow: the function, its code and defaults.
    py::object functions_[3], codes_[3], defaults_[3];
    py::object getrandbits_, getstate_, setstate_;
    static constexpr int kKeyCount = 6;
    py::object keys_[kKeyCount];
};

// How the next spins may be drawn.
enum class Draws {
    Interpreted,  // only through the interpreter: something is not stock
    Direct,       // from the stock generator, one by one
    Native,       // by the native generator, which holds the state
};

class GeneratorLoan {
public:
    GeneratorLoan(const interp::Namespace &ns, const StockRandom &stock);
    ~GeneratorLoan();
    GeneratorLoan(const GeneratorLoan &) = delete;
    GeneratorLoan &operator=(const GeneratorLoan &) = delete;

    // How the next spins may be drawn: natively while the loan is held;
    // otherwise, once the stock conditions are found to hold, directly for a
    // call's first spins and then natively, the state having just been read.
    Draws take();

    // Writes the state back, and forgets that the stock conditions held;
    // required before anything may run Python code.
    void give_back();

    // Writes the state back, lets the interpreter's signal handlers act
    // (KeyboardInterrupt leaves from here) and, often enough for them to get
    // their turn, its other threads run; then starts a new slice. The next
    // take() looks at everything afresh.
    void pause();

    Mt19937 &generator() { return mt_; }
    Slice &slice() { return slice_; }
    DirectSpins &direct() { return *direct_; }
    // Over once the call's direct spins are used up.
    Slice &direct_slice() { return direct_slice_; }

private:
    const interp::Namespace &ns_;
    const StockRandom &stock_;
    py::object lent_;        // the shared generator while the loan is held
    bool verified_ = false;  // the stock conditions held, no Python code ran since
    py::handle generator_;   // the stock shared generator, kept alive by stock_
    Mt19937 mt_;
    Slice slice_;
    std::optional<DirectSpins> direct_;
    Slice direct_slice_;
    // A thread waiting for the lock asks for it only after a whole switch
    // interval without any hand-over, and a release and retake counts as
    // one: so the lock is let go a little less often than that.
    std::optional<std::chrono::microseconds> release_every_;  // read at the first pause
    std::chrono::steady_clock::time_point last_release_;
};

}  // namespace halvern::sizing
