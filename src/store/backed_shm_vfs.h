// The file-system layer every cache connection opens through: SQLite's own, except for the
// shared-memory index of the write-ahead log. SQLite extends that file by writing one byte at
// the end of each 4 KiB page and then maps it; on a file system with smaller blocks the rest
// of each page is a hole, and when the disk is full the first write into it through the
// mapping kills the process with SIGBUS. Here every page SQLite maps is given its blocks
// first, and a page that cannot be is a "database or disk is full" error of the statement.
#pragma once

namespace kelpa::store {

// The name to open connections with; registers the layer on the first call. Any thread.
const char* backed_shm_vfs_name();

}  // namespace kelpa::store
