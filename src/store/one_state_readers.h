// Read connections that all see one state of the cache file, for a read split over threads.
// The SQLite this program links has no snapshot API, so the state is pinned another way:
// each reader begins its transaction inside a spell in which the probe connection sees no
// commit by any other connection (its data version the same at both ends), and then every
// reader sees the state the probe saw.
#pragma once

#include <cstddef>
#include <vector>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store {

// How often a commit inside the spell sends the readers back to begin again before the
// caller is told to read on one connection instead.
inline constexpr int ONE_STATE_ATTEMPTS = 3;

// `count` new connections to the probe's file, each in a read transaction on the state the
// probe sees now, with the probe's memory mapping; closing one ends its transaction. Empty
// when the probe's database is not a shared file (in memory) or when other connections kept
// committing through every attempt. The probe must have no transaction open; it is left so.
// Any thread; the readers are then used one thread each.
Result<std::vector<Connection>> open_readers_on_one_state(Connection& probe, std::size_t count);

}  // namespace kelpa::store
