// Support predicates: the small tests that every support query filters its candidate names
// through (is a component offered in a topology, does its entry list an ISV, an HBA, a bridge, a
// shared storage or any other component, does a server take an operating system, which clusters
// an operating system supports).
//
// Every test reads the cached component documents of the validator (loading them on first use)
// through per-document indexes, compares names whole, exactly and case-sensitively, and never
// throws: any failure inside makes it answer false. The mode is the caller's iMode: 0 is
// direct-attached (DAS), any other value SAN (QSB).
#pragma once

#include <optional>
#include <string_view>

#include "catalogue/validator.h"

namespace qorva::catalogue {

// Slot of a component kind name ("ISV" ... "DiskController"); none for "Price" or any other text.
std::optional<Slot> componentSlotOfKind(std::string_view kind);

// Which offer list a mode reads for a kind: true for QSBList, false for DASList. Mode 0 reads
// DASList; any other mode reads QSBList, except for tape drives, tape enclosures and
// autoloaders, which are always looked up in their DASList.
bool readsSanOfferList(int mode, std::string_view kind);

// The component is offered in the topology (T/TotalTList/DASList|QSBList/T of its document).
bool IsInTotalList(CoQorvaXmlValidator& v, int mode, std::string_view kind, std::string_view name);

// The component's entry (any entry of that name) lists the ISV under Validations/Supported_ISV.
bool IsISVSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                               std::string_view isvName);

// The component's entry lists the HBA: Supported_DASHBA in mode 0, Supported_QSBHBA otherwise.
// An empty HBA name is false without reading the catalogue.
bool IsHBASupportedByComponent(CoQorvaXmlValidator& v, int mode, std::string_view kind, std::string_view name,
                               std::string_view hbaName);

// The component's entry lists the bridge (Supported_Bridge); an empty bridge name is false.
bool IsBridgeSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                  std::string_view bridgeName);

// The component's entry lists the shared storage (Supported_SharedStorage); an empty name is false.
bool IsSharedStorageSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                                         std::string_view sharedStorageName);

// Generic form: the component's entry lists `supportedName` as an element named `supportedKind`
// at any depth below Validations/Supported_<supportedKind>.
bool IsSupportedByComponent(CoQorvaXmlValidator& v, std::string_view kind, std::string_view name,
                            std::string_view supportedKind, std::string_view supportedName);

// The server's entry in the Server document lists the operating system (Supported_OS/OS).
bool IsOSSupportedOnServer(CoQorvaXmlValidator& v, std::string_view osName, std::string_view serverName);

// The clusters of the first OS entry of that name for the topology, as
// "<ClusterList>" + the markup of each Cluster element + "</ClusterList>", written into `out` as a
// string variant; no entry of that name gives the empty list. False (and `out` left as it was)
// on a failure inside.
bool GetClustersForOS(CoQorvaXmlValidator& v, int mode, std::string_view osName, com::Variant* out);

}  // namespace qorva::catalogue
