// Generated planning requests for the planner benchmarks: DAS requests of fictional servers on
// the sample catalogue's models, each volume with a full backup and weeknight incrementals.
#pragma once

#include <string>

namespace qorva::bench {

// A Workload of `servers` servers with `volumesPerServer` volumes each (sizes from 20 to
// 1,000 GB), spread over the sample catalogue's disk controllers.
std::string GeneratedDasRequest(int servers, int volumesPerServer);

}  // namespace qorva::bench

namespace qorva::bench {

// A DAS Workload of `volumes` volumes spread evenly over `servers` LAN servers, for sizing:
// small volumes (5 to 50 GB) with their full backup on one day of the week and incrementals
// on two others, each in the same nightly window (20:00 to 06:00 unless given, in the request's
// time format). Disk controllers are left out (no catalogue question is needed to read it).
std::string GeneratedSizingRequest(int servers, int volumes, const std::string& windowStart = "8:00 PM",
                                   const std::string& windowEnd = "6:00 AM");

}  // namespace qorva::bench
