/*
 * Turns a downloaded bundle into the installed program folder. install_bundle confirms the install
 * marker, has extract_bundle unpack into a hidden sibling folder, completes that folder with a
 * fresh marker and the uninstall script, and only then touches the installed one. The swap is a
 * single exchange where that works and two renames otherwise. Unpacking uses a libarchive function
 * table loaded once and shared, while the folder moves come in through FolderMoves.
 */
#include "updater/install.h"

#include <archive.h>        // archive_read_*, archive_write_disk_*
#include <archive_entry.h>  // archive_entry_*
#include <fcntl.h>          // AT_FDCWD
#include <stdio.h>          // renameat2, RENAME_EXCHANGE
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/install_marker.h"
#include "updater/shared_library.h"

namespace kelpa::updater {

namespace fs = std::filesystem;

namespace {

// Written by `cmake --install` beside the program: it removes what that install put outside
// this folder, so it goes into each new version of the folder, as the marker does.
constexpr const char* UNINSTALL_SCRIPT = "uninstall.sh";

// The libarchive functions used here, taken from the library when the first update is unpacked.
struct Archive {
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
  decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
  decltype(&::archive_read_open_memory) read_open_memory = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_read_data_block) read_data_block = nullptr;
  decltype(&::archive_write_disk_new) write_disk_new = nullptr;
  decltype(&::archive_write_disk_set_options) write_disk_set_options = nullptr;
  decltype(&::archive_write_disk_set_standard_lookup) write_disk_set_standard_lookup = nullptr;
  decltype(&::archive_write_header) write_header = nullptr;
  decltype(&::archive_write_data_block) write_data_block = nullptr;
  decltype(&::archive_write_finish_entry) write_finish_entry = nullptr;
  decltype(&::archive_write_close) write_close = nullptr;
  decltype(&::archive_write_free) write_free = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_set_pathname) entry_set_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&::archive_entry_symlink) entry_symlink = nullptr;
  decltype(&::archive_entry_size) entry_size = nullptr;
};

Result<Archive> load_archive() {
  KELPA_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::open("libarchive.so.13"));
  Archive a;
  KELPA_TRY(lib.bind(a.read_new, "archive_read_new"));
  KELPA_TRY(lib.bind(a.read_free, "archive_read_free"));
  KELPA_TRY(lib.bind(a.read_support_filter_gzip, "archive_read_support_filter_gzip"));
  KELPA_TRY(lib.bind(a.read_support_format_tar, "archive_read_support_format_tar"));
  KELPA_TRY(lib.bind(a.read_open_memory, "archive_read_open_memory"));
  KELPA_TRY(lib.bind(a.read_next_header, "archive_read_next_header"));
  KELPA_TRY(lib.bind(a.read_data_block, "archive_read_data_block"));
  KELPA_TRY(lib.bind(a.write_disk_new, "archive_write_disk_new"));
  KELPA_TRY(lib.bind(a.write_disk_set_options, "archive_write_disk_set_options"));
  KELPA_TRY(lib.bind(a.write_disk_set_standard_lookup, "archive_write_disk_set_standard_lookup"));
  KELPA_TRY(lib.bind(a.write_header, "archive_write_header"));
  KELPA_TRY(lib.bind(a.write_data_block, "archive_write_data_block"));
  KELPA_TRY(lib.bind(a.write_finish_entry, "archive_write_finish_entry"));
  KELPA_TRY(lib.bind(a.write_close, "archive_write_close"));
  KELPA_TRY(lib.bind(a.write_free, "archive_write_free"));
  KELPA_TRY(lib.bind(a.error_string, "archive_error_string"));
  KELPA_TRY(lib.bind(a.entry_pathname, "archive_entry_pathname"));
  KELPA_TRY(lib.bind(a.entry_set_pathname, "archive_entry_set_pathname"));
  KELPA_TRY(lib.bind(a.entry_filetype, "archive_entry_filetype"));
  KELPA_TRY(lib.bind(a.entry_hardlink, "archive_entry_hardlink"));
  KELPA_TRY(lib.bind(a.entry_symlink, "archive_entry_symlink"));
  KELPA_TRY(lib.bind(a.entry_size, "archive_entry_size"));
  return a;
}

// Loaded once, by the first unpacking (any thread).
const Result<Archive>& archive_api() {
  // The result is kept for the rest of the run, including a failure, so a missing library or
  // function gives the same error at each later unpacking.
  static const Result<Archive> loaded = load_archive();
  return loaded;
}

AppError archive_error(const Archive& api, archive* a, std::string_view what) {
  // The text belongs to the archive handle and may be null; it is copied into the error before the
  // caller's reader and writer free their handles.
  const char* text = api.error_string(a);
  return AppError::io(std::string(what) + ": " + (text ? text : "unknown archive error"));
}

// Relative, no "." or ".." components, nothing absolute.
bool safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  fs::path p(name);
  for (const auto& part : p) {
    // Compares whole components, so "lib/a..b" passes while "lib/../bin" is refused even though it
    // would stay inside the folder.
    if (part == ".." ) return false;
  }
  return true;
}

// Owns the read handle, so each early return in extract_bundle frees it. The api member must stay
// declared before a, whose initialiser calls through it, and a copy would free the same handle
// twice.
struct ArchiveReader {
  const Archive& api;
  archive* a = api.read_new();
  ~ArchiveReader() { if (a) api.read_free(a); }
};
// The writing counterpart, with the same ownership and member order. Freeing gives no result to
// the caller, which is why extract_bundle closes the writer explicitly on success.
struct DiskWriter {
  const Archive& api;
  archive* a = api.write_disk_new();
  ~DiskWriter() { if (a) api.write_free(a); }
};

}  // namespace

// Copies entry by entry from the in-memory archive to disk, checking each one before its header is
// written. A failure can leave a partly filled target behind; removing it is the caller's job, as
// install_bundle does.
Result<void> extract_bundle(std::string_view tar_gz, const fs::path& target) {
  std::error_code ec;
  // create_directory also returns false, with no error code, when the folder is already there.
  // Insisting on a new folder keeps old files from mixing with the update.
  if (!fs::create_directory(target, ec)) {
    return AppError::io("cannot create the staging folder " + target.string() + ": " +
                        (ec ? ec.message() : "it exists"));
  }
  const Result<Archive>& loaded = archive_api();
  if (!loaded) return loaded.error();
  const Archive& api = *loaded;
  ArchiveReader reader{api};
  DiskWriter writer{api};
  if (!reader.a || !writer.a) return AppError::io("cannot start unpacking the update");
  api.read_support_filter_gzip(reader.a);
  api.read_support_format_tar(reader.a);
  // Also refuse, inside the staging folder, writing through a symbolic link or above it.
  api.write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                               ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                               ARCHIVE_EXTRACT_NO_OVERWRITE);
  api.write_disk_set_standard_lookup(writer.a);
  if (api.read_open_memory(reader.a, tar_gz.data(), tar_gz.size()) != ARCHIVE_OK) {
    return archive_error(api, reader.a, "the update is not a gzip-compressed tar");
  }
  archive_entry* entry = nullptr;
  int entries = 0;
  while (true) {
    int r = api.read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings count as damage too, since anything but ARCHIVE_OK or the end of the archive fails.
    if (r != ARCHIVE_OK) return archive_error(api, reader.a, "the update archive is damaged");
    const char* raw_name = api.entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    while (name.starts_with("./")) name.erase(0, 2);
    // An entry for the archive's root, such as "./", is empty after the stripping above. The
    // target already exists, so it is skipped and not counted; "./bin/app" goes on as "bin/app".
    if (name.empty() || name == ".") continue;
    auto type = api.entry_filetype(entry);
    // This has to run on the name as stored, before the target is put in front of it. Hard links
    // are refused because only the entry's own path is rewritten below, so a link's source path
    // would still be relative to the working directory.
    if (!safe_relative(name) || api.entry_hardlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      return AppError::io("the update archive holds an unsafe entry: " + name);
    }
    if (type == AE_IFLNK) {
      const char* link = api.entry_symlink(entry);
      // The link text is held to the same rule as names: "libx.so.1" passes, while
      // "/usr/lib/libx.so" and "../lib/libx.so" are refused, the latter even if it would end
      // inside the bundle.
      if (!link || !safe_relative(link)) return AppError::io("the update archive holds an unsafe link: " + name);
    }
    std::string dest = (target / name).string();
    // The full path makes the result independent of the process's working directory.
    api.entry_set_pathname(entry, dest.c_str());
    if (api.write_header(writer.a, entry) != ARCHIVE_OK) return archive_error(api, writer.a, "cannot unpack " + name);
    // Folders, links and empty files carry no data, so their header alone creates them.
    if (api.entry_size(entry) > 0) {
      const void* buf;
      std::size_t size;
      la_int64_t offset;
      // Each block is written at its own offset, which keeps the gaps of sparse files in place.
      // The loop ends normally only with ARCHIVE_EOF; a truncated entry gives another code and
      // fails below.
      while ((r = api.read_data_block(reader.a, &buf, &size, &offset)) == ARCHIVE_OK) {
        if (api.write_data_block(writer.a, buf, size, offset) != ARCHIVE_OK) {
          return archive_error(api, writer.a, "cannot unpack " + name);
        }
      }
      if (r != ARCHIVE_EOF) return archive_error(api, reader.a, "the update archive is damaged");
    }
    if (api.write_finish_entry(writer.a) != ARCHIVE_OK) return archive_error(api, writer.a, "cannot unpack " + name);
    ++entries;
  }
  // Closing applies work libarchive postpones, such as folder times and permissions, so its errors
  // still count as a failed extraction.
  if (api.write_close(writer.a) != ARCHIVE_OK) return archive_error(api, writer.a, "cannot finish unpacking");
  // An archive holding nothing but its root entry also ends up here.
  if (entries == 0) return AppError::io("the update archive is empty");
  return ok();
}

Result<void> check_install_target(const InstallTarget& target) {
  // The empty checks come first, so the marker is looked up only with a real folder and
  // identifier.
  if (target.identifier.empty() || target.dir.empty() ||
      !install_marker::read(target.dir, target.identifier)) {
    return AppError::io(std::string(NOT_INSTALLED_TEXT));
  }
  return ok();
}

const FolderMoves& system_folder_moves() {
  // Static storage keeps the reference valid for callers that take it as install_bundle's default
  // argument.
  static const FolderMoves moves{
      [](const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE); },
      [](const char* from, const char* to) { return ::rename(from, to); },
  };
  return moves;
}

// Everything up to the exchange works in the staging folder, so a failure there needs only that
// folder removed. From the exchange on, the error path depends on which rename failed.
Result<void> install_bundle(std::string_view tar_gz, const InstallTarget& target, std::string_view new_version,
                            const FolderMoves& moves) {
  KELPA_TRY(check_install_target(target));
  auto marker = install_marker::read(target.dir, target.identifier);
  const fs::path& install_dir = target.dir;
  const fs::path parent = install_dir.parent_path();
  const std::string name = install_dir.filename().string();
  // A sibling of the install folder, so the swap is normally a rename within one file system. For
  // /opt/kelpa and process 4242 this is /opt/.kelpa.update-4242.
  const fs::path staging = parent / ("." + name + ".update-" + std::to_string(::getpid()));
  std::error_code ec;
  // Clears a leftover from an earlier process with the same id, since extract_bundle refuses an
  // existing folder.
  fs::remove_all(staging, ec);
  auto extracted = extract_bundle(tar_gz, staging);
  // Checked before the swap, so a bundle without the program cannot replace a working install.
  if (extracted && !fs::is_regular_file(staging / target.program_name, ec)) {
    extracted = AppError::io("the update holds no " + target.program_name);
  }
  if (extracted) {
    // The new folder is the program's own as well, now at the new version; the launcher the
    // install made stays where it was.
    marker->version = std::string(new_version);
    fs::path marker_file = staging / install_marker::FILE_NAME;
    // Removing the bundle's own marker first makes the stream create a new file; if that marker
    // were a symbolic link, opening it would write to the link's destination.
    fs::remove(marker_file, ec);
    std::ofstream out(marker_file, std::ios::binary | std::ios::trunc);
    out << install_marker::format(*marker);
    // Closing flushes the buffer, so a full disk shows in the stream state tested next.
    out.close();
    if (!out) extracted = AppError::io("cannot write the install marker of the update");
  }
  // A script that came with the bundle wins; the installed one is carried over only when the
  // bundle has none.
  if (extracted && fs::is_regular_file(install_dir / UNINSTALL_SCRIPT, ec) &&
      !fs::exists(staging / UNINSTALL_SCRIPT, ec)) {
    fs::copy_file(install_dir / UNINSTALL_SCRIPT, staging / UNINSTALL_SCRIPT, ec);
    if (ec) extracted = AppError::io("cannot keep the uninstall script: " + ec.message());
  }
  if (!extracted) {
    fs::remove_all(staging, ec);
    return extracted;
  }

  // Swap both folders in one step where the kernel can; staging then holds the old version.
  if (moves.exchange(staging.c_str(), install_dir.c_str()) == 0) {
    // From here staging names the old version. Failing to delete it does not fail the update,
    // which is already in place.
    fs::remove_all(staging, ec);
    return ok();
  }
  // These codes lead to the two-rename fallback, for instance when the kernel or file system lacks
  // the exchange. Another code, such as EACCES, ends the update with the installed folder still in
  // place.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) {
    // Taken before remove_all, whose system calls can overwrite errno.
    AppError err = AppError::from_errno(errno);
    fs::remove_all(staging, ec);
    return AppError::io("cannot swap in the update: " + err.message());
  }
  // Fallback: move the old folder aside, move the new one in, move the old one back on failure.
  const fs::path previous = parent / ("." + name + ".previous-" + std::to_string(::getpid()));
  fs::remove_all(previous, ec);
  // After this succeeds, no folder stands at the install path until the next rename, so the steps
  // between must stay few.
  if (moves.rename(install_dir.c_str(), previous.c_str()) != 0) {
    AppError err = AppError::from_errno(errno);
    fs::remove_all(staging, ec);
    return AppError::io("cannot move the current version aside: " + err.message());
  }
  if (moves.rename(staging.c_str(), install_dir.c_str()) != 0) {
    // Keeps the reason for the first failure, because the rename back may set errno again.
    AppError err = AppError::from_errno(errno);
    // If moving back fails as well, both folders are left on disk, since the one in previous is
    // then the only copy of the installed version.
    if (moves.rename(previous.c_str(), install_dir.c_str()) != 0) {
      // Nothing more can be done here; say where the running version now is.
      return AppError::io("cannot move the update into place: " + err.message() +
                          "; the current version is in " + previous.string());
    }
    fs::remove_all(staging, ec);
    return AppError::io("cannot move the update into place: " + err.message());
  }
  // The old version goes only once the new one stands at the install path; an error in deleting it
  // is ignored.
  fs::remove_all(previous, ec);
  return ok();
}

}  // namespace kelpa::updater
