#include "add_strategy_halvern/inserter.hpp"

#include "common/interp.hpp"
#include "common/namespace.hpp"

namespace installer {

namespace {

// open(file_path, 'r').readlines(), the file closed in every case.
py::object read_lines(py::handle file_path) {
    return interp::closing(interp::builtin("open")(file_path, "r"),
                           [](py::handle file) { return file.attr("readlines")(); });
}

bool contains(py::handle text, py::handle part) {
    int result = PySequence_Contains(text.ptr(), part.ptr());
    if (result < 0) {
        throw py::error_already_set();
    }
    return result == 1;
}

// Writes the pieces the way open(file_path, 'w').writelines(pieces) would,
// except that they go to a new file beside the old one, which then takes the
// old one's place: a failure part-way leaves the page as it was instead of
// truncated.
void rewrite(const interp::Namespace &ns, py::handle file_path, py::handle pieces) {
    py::object os = ns.get("os");
    // Rewriting in place needs write access to the file itself; a replace
    // would not, and must not patch a file the host made read-only.
    interp::builtin("open")(file_path, "r+").attr("close")();
    // Through a link, the file it points to is the one to rewrite.
    py::object target = os.attr("path").attr("realpath")(file_path);
    py::object st_mode = os.attr("stat")(target).attr("st_mode");
    py::object mode = st_mode & py::int_(07777);
    // The new file needs a name of its own beside the old one: an import
    // that the module's Python form would make here too.
    py::tuple made =
        interp::import_module("tempfile").attr("mkstemp")(py::arg("dir") = os.attr("path").attr("dirname")(target));
    py::object temp_path = made[1];
    try {
        // Opened from its descriptor with no further arguments, so the text
        // rules are those of open(file_path, 'w').
        interp::closing(interp::builtin("open")(made[0], "w"),
                        [&](py::handle file) { return file.attr("writelines")(pieces); });
        os.attr("chmod")(temp_path, mode);
        os.attr("replace")(temp_path, target);
    } catch (...) {
        interp::quietly([&] { os.attr("unlink")(temp_path); });
        throw;
    }
}

void insert(const interp::Namespace &ns, py::handle file_path, py::handle code_to_add, py::handle target_line,
            Insertion how) {
    py::object lines = read_lines(file_path);
    if (how.skip_if_present && contains(py::str("").attr("join")(lines), code_to_add)) {
        return;
    }
    const size_t count = py::len(lines);
    py::list new_lines;
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        py::object line = lines[py::int_(i)];
        new_lines.append(line);
        // The anchor test comes first, on every line, as in
        // `if target_line in line and not found`.
        if (!contains(line, target_line) || found) {
            continue;
        }
        if (how.copied_lines == 0) {
            if (line.attr("endswith")("\n").cast<bool>()) {
                new_lines[py::int_(new_lines.size() - 1)] = line.attr("rstrip")("\n");
            }
        } else if (i + how.copied_lines < count) {
            for (int k = 1; k <= how.copied_lines; ++k) {
                new_lines.append(lines[py::int_(i + k)]);
            }
        }
        new_lines.append(code_to_add);
        found = true;
    }
    if (found) {
        rewrite(ns, file_path, new_lines);
        return;
    }
    // The interpreter's + on purpose: an anchor that is not a str fails here
    // with the interpreter's own message.
    interp::print(py::str("Target line '") + target_line + py::str("' not found in file. Code not added."));
}

}  // namespace

void insert_after_anchor(const interp::Namespace &ns, py::handle file_path, py::handle code_to_add,
                         py::handle target_line, Insertion how) {
    interp::guarded([&] { insert(ns, file_path, code_to_add, target_line, how); },
                    [](py::handle error) { interp::print({py::str("An error occurred: "), interp::str(error)}); });
}

}  // namespace installer
