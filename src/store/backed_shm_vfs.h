// The file-system layer every cache connection opens through: SQLite's own, except for the
// shared-memory index of the write-ahead log. SQLite extends that file by writing one byte at
// the end of each 4 KiB page and then maps it; on a file system with smaller blocks the rest
// of each page is a hole, and when the disk is full the first write into it through the
// mapping kills the process with SIGBUS. Here every page SQLite maps is given its blocks
// first, and a page that cannot be is a "database or disk is full" error of the statement.
// The layer also notices when the index file is deleted or replaced under a running
// connection (by hand, or by a cleaner of temporary files), at the connection's next write:
// from then on it is refused every lock of the index, so every read and write, with an I/O
// error, rather than committing where no other connection can see it or reading a log that
// another process has moved on from.
#pragma once

namespace kelpa::store {

// The name to open connections with; registers the layer on the first call. Any thread.
const char* backed_shm_vfs_name();

// Whether a connection of this process on the database at `db_path` (as SQLite names it) found
// its shared-memory index deleted or replaced. Any thread.
bool shm_index_lost(const char* db_path);

}  // namespace kelpa::store
