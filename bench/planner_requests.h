// Generated planning requests for the planner benchmarks: DAS requests of fictional servers on
// the sample catalogue's models, each volume with a full backup and weeknight incrementals.
#pragma once

#include <string>

namespace qorva::bench {

// A Workload of `servers` servers with `volumesPerServer` volumes each (sizes from 20 to
// 1,000 GB), spread over the sample catalogue's disk controllers.
std::string GeneratedDasRequest(int servers, int volumesPerServer);

}  // namespace qorva::bench
