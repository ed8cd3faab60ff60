// Reads and stores one project outside a full scan; the file watcher calls it when files
// under a planning folder change and for new planning folders its polling pass finds.
#pragma once

#include "core/error.h"
#include "scan/service.h"
#include "scan/discovery.h"

namespace kelpa::store {
class Pool;
}

namespace kelpa::scan::refresh {

struct SingleProjectScan {
  scan::ProjectIdentity identity;  // the id and name the rows were written under
  bool had_issues = false;                 // reading met at least one parse issue
};

// The same read and store as one step of the scan loop, without messages, counts or a tray
// refresh. The candidate is taken as given: no discovery rule is applied. A candidate whose
// root folder is gone while a stored project holds its root path reads and stores nothing and
// answers with that project's identity. Any thread but a blocking-pool one.
[[nodiscard]] Result<SingleProjectScan> scan_single_project_candidate(
    store::Pool& pool, scan::PlanningProjectCandidate candidate);

}  // namespace kelpa::scan::refresh
