# libFuzzer targets, built with clang when it can link them (clang 14 here, so
# the code a target compiles stays within C++20); each also runs briefly as a
# test so a crash on its seed inputs fails the suite.
#
#   vl_fuzz(<name> <sources relative to the calling folder>...)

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
  set(_out ${CMAKE_BINARY_DIR}/fuzz/${name})
  set(_srcs "")
  foreach(_s IN LISTS ARGN)
    list(APPEND _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_s})
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${VL_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_CURRENT_SOURCE_DIR}
            -MD -MF ${_out}.d ${_srcs} -o ${_out}
    DEPENDS ${_srcs}
    DEPFILE ${_out}.d
    COMMENT "Building fuzz target ${name}")
  add_custom_target(${name} ALL DEPENDS ${_out})
  add_test(NAME fuzz.${name} COMMAND ${_out} -runs=40000 -max_len=4096 -seed=1)
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()
