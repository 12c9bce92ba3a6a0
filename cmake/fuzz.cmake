# libFuzzer targets, built with clang when it can link them (clang 14 here, so
# the code a target compiles stays within C++20); each also runs briefly as a
# test so a crash on its seed inputs fails the suite.
#
#   vl_fuzz(<name> <sources relative to the calling folder>... [LIBS <library>...]
#           [CORPUS <folder>] [ARGS <run arguments>...])
#
# Sources under common/ are named from the top of the tree ("common/vl/x.cpp")
# and their headers are found as everywhere ("vl/x.h"). The corpus folder's
# files seed the runs (read, never written to); ARGS replace the default run
# length and input size.

find_program(VL_CLANGXX NAMES clang++ clang++-14)
if(VL_CLANGXX AND NOT DEFINED VL_FUZZ_WORKS)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-probe.cpp
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${VL_CLANGXX} -std=c++20 -fsanitize=fuzzer ${CMAKE_BINARY_DIR}/fuzz-probe.cpp -o ${CMAKE_BINARY_DIR}/fuzz-probe
    RESULT_VARIABLE _probe OUTPUT_QUIET ERROR_QUIET)
  if(_probe EQUAL 0)
    set(VL_FUZZ_WORKS ON CACHE INTERNAL "")
  else()
    set(VL_FUZZ_WORKS OFF CACHE INTERNAL "")
  endif()
endif()

function(vl_fuzz name)
  if(NOT VL_FUZZ_WORKS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 _fz "" "CORPUS" "LIBS;ARGS")
  set(_out ${CMAKE_BINARY_DIR}/fuzz/${name})
  set(_srcs "")
  foreach(_s IN LISTS _fz_UNPARSED_ARGUMENTS)
    if(_s MATCHES "^common/")
      list(APPEND _srcs ${CMAKE_SOURCE_DIR}/${_s})
    else()
      list(APPEND _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_s})
    endif()
  endforeach()
  set(_libs "")
  foreach(_l IN LISTS _fz_LIBS)
    list(APPEND _libs -l${_l})
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${VL_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_CURRENT_SOURCE_DIR} -I${CMAKE_CURRENT_SOURCE_DIR}/src
            -I${CMAKE_SOURCE_DIR}/common
            -MD -MF ${_out}.d ${_srcs} ${_libs} -o ${_out}
    DEPENDS ${_srcs}
    DEPFILE ${_out}.d
    COMMENT "Building fuzz target ${name}")
  add_custom_target(${name} ALL DEPENDS ${_out})
  set(_run -runs=40000 -max_len=4096)
  if(_fz_ARGS)
    set(_run ${_fz_ARGS})
  endif()
  if(_fz_CORPUS)
    vl_glob(_files ${CMAKE_CURRENT_SOURCE_DIR}/${_fz_CORPUS}/*)
    list(JOIN _files "," _list)
    list(APPEND _run -seed_inputs=${_list})
  endif()
  add_test(NAME fuzz.${name} COMMAND ${_out} -seed=1 ${_run})
  # A fuzz target keeps one processor busy for its whole run: two of the
  # suite's half-processor slots (scripts/test).
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 PROCESSORS 2)
endfunction()
