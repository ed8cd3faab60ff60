#include "store/backed_shm_vfs.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// Linux 5.14 and later; older kernels refuse the advice with EINVAL, and the index is then
// used as SQLite maps it.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace kelpa::store {

namespace {

constexpr const char* NAME = "kelpa-backed-shm";

sqlite3_vfs* base_vfs() { return static_cast<sqlite3_vfs*>(sqlite3_vfs_find(nullptr)); }

// A main database file: SQLite's own file, kept right behind this header in the same block.
struct BackedFile {
  sqlite3_file header;
  const char* path;  // SQLite keeps the name alive until the file is closed
  // The index file this connection mapped, to notice when it is deleted or replaced.
  bool index_known;
  bool index_lost;
  dev_t index_dev;
  ino_t index_ino;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

BackedFile* backed(sqlite3_file* f) { return reinterpret_cast<BackedFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return backed(f)->real(); }
const sqlite3_io_methods* real_methods(sqlite3_file* f) { return real(f)->pMethods; }

// Whether the file system holding the database has less room left than one index region.
bool disk_full(const char* db_path, int region_size) {
  if (!db_path) return false;
  std::string dir = db_path;
  const auto slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < static_cast<std::uint64_t>(region_size);
}

// Faults every page of the region in for writing, which allocates its blocks, without touching
// its bytes: another process may be using them. A page the file system cannot back fails here
// instead of at the first store into it.
int back_region(volatile void* region, int size, const char* db_path) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(region) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(region) + static_cast<std::uintptr_t>(size);
  int err = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) return SQLITE_OK;
    err = errno;
    if (err != EINTR && err != EAGAIN) break;
  }
  // Too old a kernel, or a mapping that cannot be populated this way (a read-only index):
  // nothing is known, and the index is used as SQLite mapped it.
  if (err == EINVAL) return SQLITE_OK;
  return err == ENOSPC || disk_full(db_path, size) ? SQLITE_FULL : SQLITE_IOERR_SHMMAP;
}

// The databases whose index was found gone in this process, for the error's words.
std::mutex lost_mu;
std::set<std::string>& lost_indexes() {
  static std::set<std::string> paths;
  return paths;
}

std::string index_path(const char* db_path) { return std::string(db_path) + "-shm"; }

void mark_index_lost(BackedFile* b) {
  b->index_lost = true;
  std::lock_guard lock(lost_mu);
  lost_indexes().insert(b->path);
}

// Whether the index file on disk is still the one this connection mapped. SQLite keeps using
// the mapping of a deleted index, and another process that opens the database meanwhile makes
// a new one: from then on the two see different logs, and commits of one are lost to the
// other. Nothing is known before the first mapping.
void check_index(BackedFile* b) {
  if (!b->index_known || b->index_lost || !b->path) return;
  struct stat st {};
  const std::string p = index_path(b->path);
  if (::stat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) mark_index_lost(b);
    return;
  }
  if (st.st_dev != b->index_dev || st.st_ino != b->index_ino) mark_index_lost(b);
}

void remember_index(BackedFile* b) {
  if (b->index_known || !b->path) return;
  struct stat st {};
  const std::string p = index_path(b->path);
  if (::stat(p.c_str(), &st) == 0) {
    b->index_known = true;
    b->index_dev = st.st_dev;
    b->index_ino = st.st_ino;
  } else if (errno == ENOENT) {
    // Mapped, yet not on disk: this connection joined an index that was already deleted.
    b->index_known = true;
    mark_index_lost(b);
  }
}

int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** pp) {
  const int rc = real_methods(f)->xShmMap(real(f), region, size, extend, pp);
  if (rc != SQLITE_OK) {
    // SQLite's own extension of the file failed; on a full disk say so.
    if ((rc & 0xff) == SQLITE_IOERR && disk_full(backed(f)->path, size)) return SQLITE_FULL;
    return rc;
  }
  if (!*pp) return SQLITE_OK;
  const int backed_rc = back_region(*pp, size, backed(f)->path);
  if (backed_rc != SQLITE_OK) {
    *pp = nullptr;
    return backed_rc;
  }
  remember_index(backed(f));
  return SQLITE_OK;
}

// The other methods hand the call to SQLite's file.
int x_close(sqlite3_file* f) { return real_methods(f)->xClose(real(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) { return real_methods(f)->xRead(real(f), buf, n, at); }
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  return real_methods(f)->xWrite(real(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_methods(f)->xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) { return real_methods(f)->xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_methods(f)->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return real_methods(f)->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real_methods(f)->xUnlock(real(f), level); }
int x_check_reserved_lock(sqlite3_file* f, int* out) { return real_methods(f)->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real_methods(f)->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real_methods(f)->xSectorSize(real(f)); }
int x_device_characteristics(sqlite3_file* f) { return real_methods(f)->xDeviceCharacteristics(real(f)); }
// SQLite's write lock of the log, the first slot of the index's locks.
constexpr int WAL_WRITE_LOCK = 0;

// Each write transaction takes the log's write lock first: there the index is checked, and
// once it is known lost no lock is granted any more, so that nothing is written that another
// process cannot see and the error says why (shm_index_lost).
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  BackedFile* b = backed(f);
  if (flags & SQLITE_SHM_LOCK) {
    if ((flags & SQLITE_SHM_EXCLUSIVE) && offset == WAL_WRITE_LOCK) check_index(b);
    if (b->index_lost) return SQLITE_IOERR_SHMLOCK;
  }
  return real_methods(f)->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_methods(f)->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
  backed(f)->index_known = false;
  return real_methods(f)->xShmUnmap(real(f), delete_flag);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** pp) { return real_methods(f)->xFetch(real(f), at, n, pp); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real_methods(f)->xUnfetch(real(f), at, p); }

// One table per version SQLite's file may offer, so that this one offers no more than it.
constexpr sqlite3_io_methods methods_of_version(int version) {
  return sqlite3_io_methods{version,
                            x_close,
                            x_read,
                            x_write,
                            x_truncate,
                            x_sync,
                            x_file_size,
                            x_lock,
                            x_unlock,
                            x_check_reserved_lock,
                            x_file_control,
                            x_sector_size,
                            x_device_characteristics,
                            version >= 2 ? x_shm_map : nullptr,
                            version >= 2 ? x_shm_lock : nullptr,
                            version >= 2 ? x_shm_barrier : nullptr,
                            version >= 2 ? x_shm_unmap : nullptr,
                            version >= 3 ? x_fetch : nullptr,
                            version >= 3 ? x_unfetch : nullptr};
}
constexpr sqlite3_io_methods METHODS[] = {methods_of_version(1), methods_of_version(2), methods_of_version(3)};

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  // Only a main database has a shared-memory index; every other file is SQLite's own as is.
  if (!(flags & SQLITE_OPEN_MAIN_DB)) return base->xOpen(base, name, file, flags, out_flags);
  BackedFile* b = backed(file);
  b->header.pMethods = nullptr;
  b->path = name;
  b->index_known = false;
  b->index_lost = false;
  b->index_dev = 0;
  b->index_ino = 0;
  const int rc = base->xOpen(base, name, b->real(), flags, out_flags);
  const sqlite3_io_methods* inner = b->real()->pMethods;
  if (!inner) return rc;
  const int version = inner->iVersion < 1 ? 1 : inner->iVersion > 3 ? 3 : inner->iVersion;
  // Set even when the open failed, so that SQLite closes what was opened.
  b->header.pMethods = &METHODS[version - 1];
  return rc;
}

int x_delete_file(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xDelete(base, name, sync_dir);
}
int x_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xAccess(base, name, flags, out);
}
int x_full_pathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xFullPathname(base, name, n, out);
}
void* x_dl_open(sqlite3_vfs* vfs, const char* name) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xDlOpen(base, name);
}
void x_dl_error(sqlite3_vfs* vfs, int n, char* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  base->xDlError(base, n, out);
}
void (*x_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xDlSym(base, handle, symbol);
}
void x_dl_close(sqlite3_vfs* vfs, void* handle) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  base->xDlClose(base, handle);
}
int x_randomness(sqlite3_vfs* vfs, int n, char* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xRandomness(base, n, out);
}
int x_sleep(sqlite3_vfs* vfs, int micros) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xSleep(base, micros);
}
int x_current_time(sqlite3_vfs* vfs, double* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xCurrentTime(base, out);
}
int x_last_error(sqlite3_vfs* vfs, int n, char* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xGetLastError ? base->xGetLastError(base, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return base->xCurrentTimeInt64(base, out);
}

sqlite3_vfs* make_vfs() {
  sqlite3_vfs* base = base_vfs();
  static sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(BackedFile)) + base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = NAME;
  vfs.pAppData = base;
  vfs.xOpen = x_open;
  vfs.xDelete = x_delete_file;
  vfs.xAccess = x_access;
  vfs.xFullPathname = x_full_pathname;
  vfs.xDlOpen = x_dl_open;
  vfs.xDlError = x_dl_error;
  vfs.xDlSym = x_dl_sym;
  vfs.xDlClose = x_dl_close;
  vfs.xRandomness = x_randomness;
  vfs.xSleep = x_sleep;
  vfs.xCurrentTime = x_current_time;
  vfs.xGetLastError = x_last_error;
  vfs.xCurrentTimeInt64 = x_current_time_int64;
  sqlite3_vfs_register(&vfs, 0);
  return &vfs;
}

}  // namespace

bool shm_index_lost(const char* db_path) {
  if (!db_path) return false;
  std::lock_guard lock(lost_mu);
  return lost_indexes().count(db_path) != 0;
}

const char* backed_shm_vfs_name() {
  static sqlite3_vfs* vfs = make_vfs();
  return vfs->zName;
}

}  // namespace kelpa::store
