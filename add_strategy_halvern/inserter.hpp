// Anchored insertion of a block of text into a text file.
//
// The file is read and written with the interpreter's own open(), with no
// further arguments, so line ends and encoding are exactly what the host's
// Python code would get: universal newlines on reading, the platform's
// preferred encoding and line separator on writing.
#pragma once

#include <pybind11/pybind11.h>

#include "common/namespace.hpp"

namespace installer {

namespace py = pybind11;

struct Insertion {
    // How many of the lines after the anchor line are copied in front of the
    // block (0, 1 or 3); when fewer follow, none are copied. With 0, the
    // anchor line also loses its line feed, which the block supplies.
    int copied_lines;
    // Leave the file alone when it already holds the block, so that a host
    // whose page files persist is not patched twice.
    bool skip_if_present;
};

// Puts code_to_add after the first line of file_path that contains
// target_line. Returns None; a missing anchor or any Exception-family error is
// reported as one printed line and never raised. `os` is reached through the
// installer's namespace at the time of the call.
void insert_after_anchor(const interp::Namespace &ns, py::handle file_path, py::handle code_to_add,
                         py::handle target_line, Insertion how);

}  // namespace installer
