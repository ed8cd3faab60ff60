# Writes OUT, a header holding one hash of the program's reading code (SRC/src/parser, scan and
# core): a planning-folder signature stored by one build stands only for what that code gives.
# The header is rewritten only when the hash changes, so that an unrelated edit rebuilds nothing.
#   cmake -DSRC=<source dir> -DOUT=<header> -P ReaderStamp.cmake
file(GLOB_RECURSE sources ${SRC}/src/parser/* ${SRC}/src/scan/* ${SRC}/src/core/*)
list(SORT sources)
set(all "")
foreach(f IN LISTS sources)
  file(SHA256 ${f} h)
  string(APPEND all "${h}")
endforeach()
string(SHA256 stamp "${all}")
set(text "// Written by the build (cmake/ReaderStamp.cmake).\n#pragma once\n\nnamespace kelpa::scan {\ninline constexpr const char* READER_STAMP = \"${stamp}\";\n}  // namespace kelpa::scan\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
