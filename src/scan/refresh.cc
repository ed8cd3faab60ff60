/*
 * Asks the store first whether a row still stands for a root folder that is gone, and answers from
 * that row if so; otherwise the planning folder is read and its rows are written, and the first
 * failing step ends the call.
 */
#include "scan/refresh.h"

#include "scan/persistence.h"

namespace kelpa::scan::refresh {

Result<SingleProjectScan> scan_single_project_candidate(store::Pool& pool,
                                                        scan::PlanningProjectCandidate candidate) {
  KELPA_ASSIGN_OR_RETURN(auto holder, pool.with_connection([&](store::Connection& conn) {
    return scan::persistence::vanished_root_holder(conn, candidate);
  }));
  if (holder) {
    // Gone from disk: the stored project stays as it was, under the id it was stored with.
    SingleProjectScan kept;
    kept.identity = scan::ProjectIdentity{holder->id, holder->name};
    kept.had_issues = holder->parse_error.has_value();
    return kept;
  }
  KELPA_ASSIGN_OR_RETURN(scan::ProjectScan scan, scan::read_and_parse_candidate(candidate));
  SingleProjectScan result;
  // Identity and issue flag are taken here because the store call below moves the scan away.
  result.identity = scan::ProjectIdentity{scan.snapshot.project_id, scan.snapshot.project_name};
  result.had_issues = !scan.issues.empty();
  KELPA_TRY(scan::persistence::persist_project_scan(pool, std::move(scan), candidate, result.identity));
  return result;
}

}  // namespace kelpa::scan::refresh
