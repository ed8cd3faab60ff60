// The paged list of the global session browser. Every function takes a borrowed connection
// and runs on the calling thread (a blocking-pool job); none of them writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "queries/global_filters.h"
#include "queries/session_rows.h"
#include "store/db.h"

namespace kelpa::queries::global {

// One row of the list: the shared session fields with the session's project.
struct GlobalSessionRowDto : SessionRowFields, SessionRowProject {
  Json to_json() const { return session_row_json(*this, this); }
};

inline constexpr std::int64_t DEFAULT_PAGE_SIZE = 100;

using GlobalSessionsPageDto = SessionsPageDto<GlobalSessionRowDto, DEFAULT_PAGE_SIZE>;

// Validates source, sort key and direction (in that order, before any row is read), then
// counts the matches and reads one page sorted by the key, ties by id ascending.
Result<GlobalSessionsPageDto> list_global_sessions(store::Connection& conn,
                                                   const GlobalSessionFilters& filters,
                                                   const std::optional<std::string>& sort,
                                                   const std::optional<std::string>& direction,
                                                   std::optional<std::int64_t> page,
                                                   std::optional<std::int64_t> page_size);

// One match as the page cut compares it: the sort key (an integer, or `text` for a text
// key), then the id.
struct PageCandidate {
  std::int64_t key = 0;
  std::string text;
  std::string id;
  std::int64_t rowid = 0;
};

// The best `offset + limit` matches by (key in the asked direction, id ascending) among those
// offered, kept in a bounded heap, so a page of a sort no index gives needs neither a sort of
// every match nor a second pass. Pure: the caller reads the rows.
class PageKeeper {
 public:
  PageKeeper(std::int64_t offset, std::int64_t limit, bool descending);

  // False when the page lies past any table (offset + limit overflows) or is empty.
  bool wants_rows() const { return keep_ > 0; }
  // Whether a match with this key could still reach the page; most lose on the key alone,
  // before anything of theirs is copied.
  bool may_keep(std::int64_t key) const;
  bool may_keep(std::string_view text) const;
  // Takes the candidate; `next` is left holding a spent candidate whose buffers the caller
  // may fill again.
  void offer(PageCandidate& next);
  // The rowids of the page, in order.
  std::vector<std::int64_t> page();

 private:
  bool before(const PageCandidate& a, const PageCandidate& b) const;
  bool full() const { return static_cast<std::int64_t>(heap_.size()) == keep_; }

  std::int64_t offset_;
  std::int64_t keep_ = 0;
  bool descending_;
  std::vector<PageCandidate> heap_;  // worst kept candidate at the front
};

}  // namespace kelpa::queries::global
