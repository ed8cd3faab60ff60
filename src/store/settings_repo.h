// The single row of the settings table.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.h"
#include "settings/settings.h"
#include "store/db.h"

namespace kelpa::store::settings_repo {

// The seven columns of row 1, or nothing when the table is empty.
Result<std::optional<settings::StoredSettings>> load_settings(Connection& conn);

// Upserts row 1; created_at is set on the first write only, updated_at on every write.
Result<void> save_settings(Connection& conn, const settings::StoredSettings& stored, std::int64_t now);

}  // namespace kelpa::store::settings_repo
