// What a plan's place under the phases folder says of its phase: the folder it sits in, and
// the phase key and name a folder's slug gives. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpa::scan {

// The phase key of a plan's or STATE.md's phase value written as a folder slug: the part before
// the first hyphen ("02" of "02-core-domain", "3.1" of "3.1-style-guideline") when it starts
// with a digit and holds only digits, letters and dots; nothing otherwise.
[[nodiscard]] std::optional<std::string> slug_phase_key(std::string_view value);

// "Service health contracts" of "01-service-health-contracts".
[[nodiscard]] std::string name_from_slug(std::string_view slug);

namespace standing {

// The phase folder of a plan at `plan_path` under `phases_root`: the nearest folder above the
// plan that carries a phase number ("v2.0/02-search/plans/" gives "02-search"), else the one
// right under the phases folder; nothing for a plan outside it or right in it.
[[nodiscard]] std::optional<std::string> plan_phase_folder(std::string_view plan_path, std::string_view phases_root);

}  // namespace standing

}  // namespace kelpa::scan
