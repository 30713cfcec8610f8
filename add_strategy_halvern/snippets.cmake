# Compiles the form snippets into the installer: each snippet file becomes a
# byte array in a header generated in the build folder, so the module carries
# the exact bytes of the files and needs nothing beside it at run time.
function(embed_snippets target)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/generated/add_strategy_halvern/snippets_data.hpp")
  string(CONCAT body
    "// Generated from add_strategy_halvern/snippets/ at configure time.\n"
    "#pragma once\n\n#include <cstddef>\n\n"
    "namespace installer::snippets_data {\n")
  foreach(name IN LISTS ARGN)
    set(file "${CMAKE_CURRENT_SOURCE_DIR}/add_strategy_halvern/snippets/${name}.txt")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    # A checkout that turned line feeds into CR LF, or an editor that put in
    # tabs, would change what the page receives: refuse to build instead.
    if(bytes MATCHES "'\\\\x0d'" OR bytes MATCHES "'\\\\x09'")
      message(FATAL_ERROR "${file} holds a carriage return or a tab")
    endif()
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(APPEND body
      "inline constexpr char ${name}[] = {${bytes}};\n"
      "inline constexpr std::size_t ${name}_size = ${size};\n")
  endforeach()
  string(APPEND body "}  // namespace installer::snippets_data\n")
  file(CONFIGURE OUTPUT "${header}" CONTENT "${body}" @ONLY)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
endfunction()
