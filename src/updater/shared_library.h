// Shared libraries opened when first needed rather than at start: the program loads libcurl,
// libarchive and the thirty libraries behind them only once it downloads or unpacks an update,
// not on every start of the window or of a headless command.
#pragma once

#include <string>

#include "core/error.h"

namespace kelpa::updater {

class SharedLibrary {
 public:
  // Opens the library by the file name the dynamic linker looks up (its soname); Io naming it
  // when it cannot be loaded. The library stays loaded until the process ends, so the functions
  // taken from it stay valid.
  static Result<SharedLibrary> open(const char* file_name);

  // Points `fn` at the library's function `name`; Io naming both when it has none.
  template <class F>
  Result<void> bind(F*& fn, const char* name) const {
    KELPA_ASSIGN_OR_RETURN(void* address, lookup(name));
    fn = reinterpret_cast<F*>(address);
    return {};
  }

 private:
  SharedLibrary(void* handle, std::string file_name) : handle_(handle), file_name_(std::move(file_name)) {}
  Result<void*> lookup(const char* name) const;

  void* handle_;
  std::string file_name_;
};

}  // namespace kelpa::updater
