/*
 * Wraps dlopen and dlsym, turning a missing library or function into an Io error that carries the
 * dynamic loader's own text.
 */
#include "updater/shared_library.h"

#include <dlfcn.h>

namespace kelpa::updater {

namespace {

std::string last_dl_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const char* file_name) {
  // RTLD_NOW resolves undefined symbols here, so a missing function fails the open rather than a
  // later call.
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return AppError::io("cannot load " + std::string(file_name) + ": " + last_dl_error());
  return SharedLibrary(handle, file_name);
}

Result<void*> SharedLibrary::lookup(const char* name) const {
  (void)::dlerror();
  void* address = ::dlsym(handle_, name);
  if (!address) return AppError::io(file_name_ + " has no " + name + ": " + last_dl_error());
  return address;
}

}  // namespace kelpa::updater
