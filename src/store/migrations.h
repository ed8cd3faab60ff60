// The cache database's schema, built by ten forward-only migrations keyed by SQLite's
// user_version.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store {

class Pool;

namespace migrations {

// The scripts in order; entry i is migration i + 1.
std::span<const std::string_view> scripts();
inline constexpr std::int64_t LATEST_VERSION = 11;

// Brings the connection's database to LATEST_VERSION: the missing migrations and the version
// bump run in one transaction, so a failing script leaves the file as it was. A database whose
// version is ahead of this build is refused unchanged with a text that contains
// "migration number that is too high".
Result<void> run(Connection& conn);

}  // namespace migrations

// Borrows one pooled connection and runs the migrations on it on the blocking pool.
Result<void> run_migrations(Pool& pool);

// Whether "PRAGMA journal_mode" answers "wal" in any letter case.
Result<bool> wal_enabled(Pool& pool);

// The schema version ("PRAGMA user_version") as an unsigned 32-bit number.
Result<std::uint32_t> schema_version(Pool& pool);

}  // namespace kelpa::store
