# Sanitizer builds, each in a build folder of its own:
#
#   cmake -S . -B build-asan -G Ninja -DKELPA_SANITIZE=address,undefined
#   cmake -S . -B build-tsan -G Ninja -DKELPA_SANITIZE=thread
#
# Every target of the project is compiled and linked with the sanitizer, so each test program,
# tool and the desktop program run checked. Under CTest the options and the suppressions of
# tests/sanitize/ (findings outside our code only) are set for every test, and a finding of
# any of the sanitizers stops the program, so the test that meets one fails.
include_guard(GLOBAL)

set(KELPA_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address,undefined or thread")
set_property(CACHE KELPA_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

set(KELPA_SANITIZER_DIR ${CMAKE_SOURCE_DIR}/tests/sanitize)
if(KELPA_SANITIZE STREQUAL "")
  return()
elseif(KELPA_SANITIZE STREQUAL "address,undefined")
  # The type check (vptr) alone may go on after a finding, so that tests/sanitize/ubsan.supp
  # can leave out the places where it cannot see the type; halt_on_error stops at the others.
  set(kelpa_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fsanitize-recover=vptr)
  # Leaks are reported (and fail the test) at exit; undefined behaviour stops the program with
  # its stack. GTK's accessibility bridge stays unloaded: it keeps what it allocates until the
  # process ends, through frames the leak checker's fast unwinder cannot follow.
  set(KELPA_SANITIZER_ENV
    "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${KELPA_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
    "NO_AT_BRIDGE=1"
    "UBSAN_OPTIONS=suppressions=${KELPA_SANITIZER_DIR}/ubsan.supp:print_stacktrace=1:halt_on_error=1")
elseif(KELPA_SANITIZE STREQUAL "thread")
  set(kelpa_sanitize_flags -fsanitize=thread)
  set(KELPA_SANITIZER_ENV
    "TSAN_OPTIONS=suppressions=${KELPA_SANITIZER_DIR}/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
else()
  message(FATAL_ERROR "KELPA_SANITIZE is '${KELPA_SANITIZE}': use 'address,undefined', 'thread' or leave it "
    "empty (AddressSanitizer and ThreadSanitizer cannot share one build)")
endif()

add_compile_options(${kelpa_sanitize_flags} -fno-omit-frame-pointer)
add_link_options(${kelpa_sanitize_flags})

# CTest reads this file before it runs the tests; what it sets in its environment every test
# inherits.
set(kelpa_env_script ${CMAKE_BINARY_DIR}/kelpa-sanitizer-env.cmake)
set(kelpa_env_lines "")
foreach(assignment ${KELPA_SANITIZER_ENV})
  string(REGEX MATCH "^[A-Z_]+" name "${assignment}")
  string(LENGTH "${name}=" skip)
  string(SUBSTRING "${assignment}" ${skip} -1 value)
  string(APPEND kelpa_env_lines "set(ENV{${name}} \"${value}\")\n")
endforeach()
file(WRITE ${kelpa_env_script} "${kelpa_env_lines}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${kelpa_env_script})
