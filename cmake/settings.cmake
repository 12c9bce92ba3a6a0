# Build settings: outside addresses and keys that are fixed when the programs are
# built. Each becomes vl::settings::<name>() in the generated header
# vl/settings.h. The test variants of the programs (linked with vl_settings_test)
# let VL_SETTING_<NAME> in the environment replace a value so that fakes on
# loopback stand in; the shipped programs link vl_settings_release and never
# read those variables.
#
# Add a setting with one line in cmake/settings.list: name|default|what it is.

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/settings.list _vl_lines REGEX "^[a-z]")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/settings.list)
set(_vl_decl "")
set(_vl_release "")
set(_vl_test "")
foreach(_line IN LISTS _vl_lines)
  string(REPLACE "|" ";" _parts "${_line}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _default)
  list(GET _parts 2 _doc)
  string(TOUPPER "${_name}" _upper)
  # A build folder follows the list's default when it changes, unless the
  # value was set on the command line (it then differs from the last default).
  if(NOT DEFINED VL_SETTING_${_upper} OR "${VL_SETTING_${_upper}}" STREQUAL "${_VL_DEFAULT_${_upper}}")
    set(VL_SETTING_${_upper} "${_default}" CACHE STRING "${_doc}" FORCE)
  endif()
  set(_VL_DEFAULT_${_upper} "${_default}" CACHE INTERNAL "")
  set(_value "${VL_SETTING_${_upper}}")
  string(REPLACE "\\" "\\\\" _value "${_value}")
  string(REPLACE "\"" "\\\"" _value "${_value}")
  string(APPEND _vl_decl "// ${_doc}\nconst std::string& ${_name}();\n")
  string(APPEND _vl_release "const std::string& ${_name}() { static const std::string v = \"${_value}\"; return v; }\n")
  string(APPEND _vl_test "const std::string& ${_name}() { static const std::string v = pick(\"VL_SETTING_${_upper}\", \"${_value}\"); return v; }\n")
endforeach()

set(_vl_gen ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${_vl_gen}/vl/settings.h CONTENT
"#pragma once
#include <string>

namespace vl::settings {
${_vl_decl}
// True in the test variants of the programs.
bool test_build();
}
" @ONLY)
file(CONFIGURE OUTPUT ${_vl_gen}/settings_release.cpp CONTENT
"#include \"vl/settings.h\"

namespace vl::settings {
${_vl_release}
bool test_build() { return false; }
}
" @ONLY)
file(CONFIGURE OUTPUT ${_vl_gen}/settings_test.cpp CONTENT
"#include \"vl/settings.h\"

#include <cstdlib>

namespace vl::settings {
namespace {
std::string pick(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}
}
${_vl_test}
bool test_build() { return true; }
}
" @ONLY)

add_library(vl_settings_release STATIC ${_vl_gen}/settings_release.cpp)
add_library(vl_settings_test STATIC ${_vl_gen}/settings_test.cpp)
foreach(_t vl_settings_release vl_settings_test)
  target_include_directories(${_t} PUBLIC ${_vl_gen})
endforeach()
