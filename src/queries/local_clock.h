// Local calendar parts of session start times, for the global charts: the day, hour and
// weekday that SQLite's 'localtime' modifier gives, worked out here from the zone offset so a
// chart over every session does not convert each start time in SQL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::queries::global {

struct LocalParts {
  int day;  // index into LocalClock::dates(), one per distinct local date text
  std::optional<int> hour;
  std::optional<int> weekday;  // 0 is Sunday
};

// The zone offset holds for a whole UTC hour when the hour's two ends agree; an hour whose
// ends disagree (a daylight-saving change inside it) is converted second by second. Times
// outside the range where SQLite asks the C library directly are handed to SQLite itself,
// on the connection given.
class LocalClock {
 public:
  explicit LocalClock(store::Connection& conn) : conn_(conn) {}

  // The parts of a start time given in whole seconds since the epoch.
  Result<LocalParts> parts(std::int64_t secs);

  // The local dates seen so far, "YYYY-MM-DD", by index.
  const std::vector<std::string>& dates() const { return dates_; }

 private:
  // 1970-01-02 to 2038-01-17 UTC: well inside the span SQLite converts without remapping.
  static constexpr std::int64_t MIN_DIRECT_SECS = 86'400;
  static constexpr std::int64_t MAX_DIRECT_SECS = 2'147'385'600 - 86'400;

  long offset_for(std::int64_t secs);
  int intern(std::string date);
  int day_index(std::int64_t day);
  Result<LocalParts> from_sqlite(std::int64_t secs);

  // Direct-mapped caches in front of the zone lookups and the day map, small enough to stay
  // in the processor's cache: a chart reads its sessions in no particular order, and a
  // node-based map costs a cache miss per session. Days less than 5 years apart never share
  // a slot of the first table, 11 years of the second.
  struct DayOffsets {
    std::int64_t day = -1;
    long start = 0;           // the offset at the day's first second
    std::uint32_t known = 0;  // bit b: boundary b (b hours into the day) was looked up
    std::uint32_t same = 0;   // bit b: boundary b has the offset `start`
  };
  struct DaySlot {
    std::int64_t day = -1;
    int index = 0;
  };

  store::Connection& conn_;
  std::vector<DayOffsets> day_offsets_ = std::vector<DayOffsets>(1 << 11);
  std::vector<DaySlot> days_ = std::vector<DaySlot>(1 << 12);
  std::unordered_map<std::int64_t, int> index_of_day_;
  std::map<std::string, int> index_of_date_;
  std::vector<std::string> dates_;
};

}  // namespace kelpa::queries::global
