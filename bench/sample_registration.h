// The registry store the planning benchmarks run against.
#pragma once

#include <filesystem>
#include <string>

#include "interfaces/qorva_solution_mgr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/xml/xml.h"

namespace qorva::bench {

// Points the process at a registry store of its own (removed at exit) in which the catalogue
// server and the planning server are registered and XMLPath names the sample catalogue. Safe to
// call from every benchmark of the program; the first call does the work.
void UseSampleCatalogue();

// A planning server created in-process against that store and initialised, as a page makes one.
com::ComPtr<IQorvaSolutionMgr> NewSamplePlanningServer();

// The same against whatever store the process is pointed at.
com::ComPtr<IQorvaSolutionMgr> NewPlanningServer();

// A categorized call (GetCategorizedSolution) of `request`, its answer left in `out` and its
// result flag in `result`; throws when the call fails or finds no solution.
void CategorizedCall(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out, com::Variant* result);

// The answer of a categorized call of `request`, as CategorizedCall makes it.
std::string CategorizedAnswer(IQorvaSolutionMgr& mgr, const std::string& request);

// The floor of a categorized call: a plain parse of the request and the answer document written
// out, both kept from being optimised away.
void ParseRequestWriteAnswer(const std::string& request, const xml::Document& answer);

// The bytes of a file; throws when it cannot be read.
std::string FileText(const std::filesystem::path& path);

// The text of one of the shipped sample requests (data/requests/<name>).
std::string SampleRequest(const std::string& name);

// A registry file changed less than the registry's racy window before a read is parsed again at
// every read. The setups write the registry store, so before the calls are measured this waits
// until the file is as settled as an installed one and reads it once, so that the tree is kept.
void SettleRegistry();

}  // namespace qorva::bench
