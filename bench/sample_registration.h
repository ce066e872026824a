// The registry store the planning benchmarks run against.
#pragma once

#include "interfaces/qorva_solution_mgr.h"
#include "platform/com/unknown.h"

namespace qorva::bench {

// Points the process at a registry store of its own (removed at exit) in which the catalogue
// server and the planning server are registered and XMLPath names the sample catalogue. Safe to
// call from every benchmark of the program; the first call does the work.
void UseSampleCatalogue();

// A planning server created in-process against that store and initialised, as a page makes one.
com::ComPtr<IQorvaSolutionMgr> NewSamplePlanningServer();

// The same against whatever store the process is pointed at.
com::ComPtr<IQorvaSolutionMgr> NewPlanningServer();

}  // namespace qorva::bench
