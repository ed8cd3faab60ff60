// Gives back the pages a program waiting hidden does not use: freed heap, and the library code
// and read-only data the web view touched, which stay mapped long after it has gone.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpa::platform {

// Whether an entry of /proc/self/smaps may be unmapped page by page without losing anything:
// a shared library's mapping that cannot be written and holds no private copy of a page, so
// that every page comes back from the file as it was. `header` is the entry's first line.
bool can_drop_mapping(std::string_view header, std::size_t anonymous_kb);

// Drops the resident pages of every such mapping of this process (the page cache keeps them,
// so a later touch is a minor fault) and returns the heap's free memory to the system.
// Returns the kilobytes of mappings dropped. Any thread; meant for the GUI thread once the
// window is hidden with no web view.
std::size_t trim_working_set();

}  // namespace kelpa::platform
