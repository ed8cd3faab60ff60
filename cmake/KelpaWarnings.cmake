# The warning set for the program's own targets. Third-party and generated sources (the
# embedded front end) keep the compiler's defaults, so a new compiler or library release
# cannot turn their warnings into build failures.
#
#   kelpa_set_warnings(target)
#
# KELPA_WERROR=ON adds the stricter set and makes every warning an error; CI and a
# developer checking a change build with it, a packager building a release need not.
include_guard(GLOBAL)

option(KELPA_WERROR "Build our targets with the strict warning set and -Werror" OFF)

function(kelpa_set_warnings target)
  # Private: a header-only library has nothing to compile, and the set must not leak into
  # whatever links a target.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(KELPA_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wshadow -Wconversion -Wsign-conversion
      $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
  endif()
endfunction()
