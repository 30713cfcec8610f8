#include "halvern/sizing/generator_sync.hpp"

#include "common/interp.hpp"

namespace halvern::sizing {

namespace {

// About what reading and writing the state back costs, in direct draws.
constexpr int kDirectSpins = 256;

enum { kRandint, kRandrange, kRandbelow };

constexpr const char *kQualnames[] = {"Random.randint", "Random.randrange", "Random._randbelow_with_getrandbits"};

// The names looked up at every check, made once.
enum { kKeyRandint, kKeyRandrange, kKeyRandbelow, kKeyGetrandbits, kKeyGetattribute, kKeyIndex };
constexpr const char *kKeyNames[] = {"randint", "randrange", "_randbelow", "getrandbits", "__getattribute__", "_index"};

// Names whose presence on the instance would change what randint(0, 36) does.
constexpr int kShadowing[] = {kKeyRandint, kKeyRandrange, kKeyRandbelow, kKeyGetrandbits, kKeyGetattribute};

py::dict type_dict(PyTypeObject *type) { return py::reinterpret_steal<py::dict>(PyType_GetDict(type)); }

PyObject *item(py::handle dict, const char *name) {
    return PyDict_GetItemString(dict.ptr(), name);  // borrowed, or null
}

PyObject *item(py::handle dict, const py::object &key) {
    return PyDict_GetItem(dict.ptr(), key.ptr());  // borrowed, or null
}

bool has_qualname(PyObject *fn, const char *qualname) {
    if (!PyFunction_Check(fn)) {
        return false;
    }
    PyObject *name = reinterpret_cast<PyFunctionObject *>(fn)->func_qualname;
    return name && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, qualname) == 0;
}

bool is_method_descriptor(PyObject *obj) { return obj && Py_TYPE(obj) == &PyMethodDescr_Type; }

}  // namespace

StockRandom StockRandom::capture(py::handle random_module) {
    StockRandom stock;
    if (Py_TYPE(random_module.ptr()) != &PyModule_Type) {
        return stock;
    }
    auto globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(random_module.ptr()));
    PyObject *generator = item(globals, "_inst");
    PyObject *cls = item(globals, "Random");
    PyObject *randint = item(globals, "randint");
    PyObject *index = item(globals, "_index");
    if (!generator || !cls || !randint || !index || !PyType_Check(cls) ||
        Py_TYPE(generator) != reinterpret_cast<PyTypeObject *>(cls) || !PyMethod_Check(randint) ||
        PyMethod_GET_SELF(randint) != generator) {
        return stock;
    }
    auto *type = reinterpret_cast<PyTypeObject *>(cls);
    PyObject *mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro) || PyTuple_GET_SIZE(mro) != 3) {
        return stock;
    }
    auto *base = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, 1));
    // random's own _index is the C function operator.index.
    if (!interp::is_builtin_function(index, "_operator", "index")) {
        return stock;
    }
    py::dict cls_dict = type_dict(type);
    PyObject *functions[] = {item(cls_dict, "randint"), item(cls_dict, "randrange"), item(cls_dict, "_randbelow")};
    if (functions[kRandint] != PyMethod_GET_FUNCTION(randint) ||
        functions[kRandbelow] != item(cls_dict, "_randbelow_with_getrandbits")) {
        return stock;
    }
    for (int k = 0; k < 3; ++k) {
        if (!has_qualname(functions[k], kQualnames[k])) {
            return stock;
        }
    }
    py::dict base_dict = type_dict(base);
    PyObject *getrandbits = item(base_dict, "getrandbits");
    PyObject *getstate = item(base_dict, "getstate");
    PyObject *setstate = item(base_dict, "setstate");
    if (!is_method_descriptor(getrandbits) || !is_method_descriptor(getstate) || !is_method_descriptor(setstate) ||
        item(cls_dict, "getrandbits")) {
        return stock;
    }

    stock.module_ = py::reinterpret_borrow<py::object>(random_module);
    stock.generator_ = py::reinterpret_borrow<py::object>(generator);
    stock.generator_class_ = py::reinterpret_borrow<py::object>(cls);
    stock.base_class_ = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(base));
    stock.mro_ = py::reinterpret_borrow<py::object>(mro);
    stock.index_ = py::reinterpret_borrow<py::object>(index);
    for (int k = 0; k < 3; ++k) {
        auto *fn = reinterpret_cast<PyFunctionObject *>(functions[k]);
        stock.functions_[k] = py::reinterpret_borrow<py::object>(functions[k]);
        stock.codes_[k] = py::reinterpret_borrow<py::object>(fn->func_code);
        stock.defaults_[k] = py::reinterpret_borrow<py::object>(fn->func_defaults ? fn->func_defaults : Py_None);
    }
    for (int k = 0; k < kKeyCount; ++k) {
        stock.keys_[k] = py::reinterpret_steal<py::object>(PyUnicode_InternFromString(kKeyNames[k]));
    }
    stock.getrandbits_ = py::reinterpret_borrow<py::object>(getrandbits);
    stock.getstate_ = py::reinterpret_borrow<py::object>(getstate);
    stock.setstate_ = py::reinterpret_borrow<py::object>(setstate);
    return stock;
}

bool StockRandom::stock_function(py::handle fn, size_t which) const {
    if (!fn.is(functions_[which])) {
        return false;
    }
    auto *f = reinterpret_cast<PyFunctionObject *>(fn.ptr());
    PyObject *defaults = f->func_defaults ? f->func_defaults : Py_None;
    return f->func_code == codes_[which].ptr() && defaults == defaults_[which].ptr();
}

py::handle StockRandom::shared_generator(py::handle bound) const {
    if (!module_ || !bound.is(module_) || Py_TYPE(bound.ptr()) != &PyModule_Type) {
        return {};
    }
    auto globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(bound.ptr()));
    PyObject *randint = item(globals, keys_[kKeyRandint]);
    if (!randint || !PyMethod_Check(randint) || PyMethod_GET_SELF(randint) != generator_.ptr() ||
        !stock_function(PyMethod_GET_FUNCTION(randint), kRandint) || item(globals, keys_[kKeyIndex]) != index_.ptr()) {
        return {};
    }
    PyTypeObject *type = Py_TYPE(generator_.ptr());
    if (reinterpret_cast<PyObject *>(type) != generator_class_.ptr() || Py_TYPE(type) != &PyType_Type ||
        type->tp_mro != mro_.ptr()) {
        return {};
    }
    py::dict cls_dict = type_dict(type);
    if (!stock_function(item(cls_dict, keys_[kKeyRandint]), kRandint) ||
        !stock_function(item(cls_dict, keys_[kKeyRandrange]), kRandrange) ||
        !stock_function(item(cls_dict, keys_[kKeyRandbelow]), kRandbelow) || item(cls_dict, keys_[kKeyGetrandbits]) ||
        item(cls_dict, keys_[kKeyGetattribute])) {
        return {};
    }
    py::dict base_dict = type_dict(reinterpret_cast<PyTypeObject *>(base_class_.ptr()));
    if (item(base_dict, keys_[kKeyGetrandbits]) != getrandbits_.ptr() || item(base_dict, keys_[kKeyGetattribute])) {
        return {};
    }
    PyObject *own = PyObject_GenericGetDict(generator_.ptr(), nullptr);
    if (!own) {
        PyErr_Clear();
        return {};
    }
    auto own_dict = py::reinterpret_steal<py::object>(own);
    if (PyDict_Check(own)) {
        for (int key : kShadowing) {
            if (item(own_dict, keys_[key])) {
                return {};
            }
        }
    }
    return generator_;
}

void StockRandom::read_state(py::handle generator, Mt19937 &mt) const {
    py::object state = getstate_(generator);
    if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != Mt19937::kWords + 1) {
        throw py::value_error("unexpected state of the random generator");
    }
    std::uint32_t words[Mt19937::kWords];
    size_t position = 0;
    for (size_t k = 0; k <= Mt19937::kWords; ++k) {
        unsigned long v = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.ptr(), k));
        if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
            throw py::error_already_set();
        }
        if (k < Mt19937::kWords) {
            words[k] = static_cast<std::uint32_t>(v);
        } else {
            position = static_cast<size_t>(v);
        }
    }
    mt.set_state(words, position);
}

void StockRandom::write_state(py::handle generator, const Mt19937 &mt) const {
    py::tuple state(Mt19937::kWords + 1);
    for (size_t k = 0; k < Mt19937::kWords; ++k) {
        state[k] = py::int_(static_cast<unsigned long>(mt.words()[k]));
    }
    state[Mt19937::kWords] = py::int_(mt.position());
    setstate_(generator, state);
}

GeneratorLoan::GeneratorLoan(const interp::Namespace &ns, const StockRandom &stock)
    : ns_(ns),
      stock_(stock),
      slice_(std::chrono::milliseconds(2)),
      direct_slice_(Slice::of_spins(kDirectSpins)),
      last_release_(std::chrono::steady_clock::now()) {}

GeneratorLoan::~GeneratorLoan() {
    if (!lent_) {
        return;
    }
    // Reached while an exception leaves the call: the state still goes back,
    // and nothing may hide the exception that is on its way.
    py::error_scope keep_pending;
    try {
        give_back();
    } catch (...) {
        PyErr_Clear();
    }
}

Draws GeneratorLoan::take() {
    if (lent_) {
        return Draws::Native;
    }
    if (!verified_) {
        py::object bound;
        try {
            bound = ns_.get("random");
        } catch (py::error_already_set &) {
            // Left to the interpreter's draws, which report the missing name.
            return Draws::Interpreted;
        }
        py::handle generator = stock_.shared_generator(bound);
        if (!generator) {
            return Draws::Interpreted;
        }
        verified_ = true;
        generator_ = generator;
        if (!direct_) {
            direct_.emplace(stock_.direct_spins(generator));
        }
    }
    if (!direct_slice_.spent()) {
        return Draws::Direct;
    }
    stock_.read_state(generator_, mt_);
    lent_ = py::reinterpret_borrow<py::object>(generator_);
    slice_.restart();
    return Draws::Native;
}

void GeneratorLoan::give_back() {
    verified_ = false;
    if (!lent_) {
        return;
    }
    py::object generator = std::move(lent_);
    lent_ = py::object();
    stock_.write_state(generator, mt_);
}

void GeneratorLoan::pause() {
    give_back();
    if (!release_every_) {
        // Read from sys without an import, whose hooks could run any code.
        double interval = interp::sys_attribute("getswitchinterval")().cast<double>();
        release_every_ =
            std::chrono::microseconds(static_cast<long long>(interval * 1e6)) + std::chrono::milliseconds(1);
    }
    if (std::chrono::steady_clock::now() - last_release_ >= *release_every_) {
        {
            py::gil_scoped_release let_others_run;
        }
        last_release_ = std::chrono::steady_clock::now();
    }
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
    slice_.restart();
}

}  // namespace halvern::sizing
