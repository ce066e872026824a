// Prices and order lines of tape devices and media. Each device (and each media entry) gives one
// list of catalogue bill-of-materials queries, built by the same rules for the category price
// (the priced sum of the answers, added to the Solution's price) and for the regional order
// lines (the answers' lines appended to a region's BOMS element, their price × quantity added to
// the planner's BomTotalPrice). Every query carries the planner's current Region. The catalogue
// is asked once per distinct question in a call (BomCache). Called on the call's planner by the
// category selection and the answer writers; one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "planner/engine/planner.h"

namespace qorva::planner {

// One bill-of-materials query of a device: "0" asks for cartridges of the media type Name, "1"
// for the device Name (with its options). An absent text is an empty one. The texts are views:
// of the node's and the planner's own strings, the media name given, or literals, so that a list
// of queries copies no text; a list is used while its node, planner and media entry stand.
struct BomQuery {
    bool Media = false;  // DriveOrTape "0"
    std::string_view Name;
    std::string_view Configuration;
    std::string_view Option;
    int Multiplier = 1;
    int AvailableDrive = 0;
    int Slot = 0;
};

// What a query list is for: the two differ in their IncludeInBOM tests, the cluster lines and
// the AvailableDrive/Slot of stand-alone devices.
enum class BomUse { CategoryPrice, OrderLines };

// The device's queries by its ComponentType (none for a kind other than 3 to 6).
std::vector<BomQuery> DeviceBomQueries(SolutionPlanner& planner, const TapeConfigNode& node, BomUse use);
// The queries of `cartridges` cartridges of a media type in its order packs (`first`: the
// Solution's first device, whose ActiveSlot the queries carry).
std::vector<BomQuery> MediaBomQueries(SolutionPlanner& planner, const TapeConfigNode& first,
                                      const std::string& media, int cartridges);
// The queries view the node's and the media name's text: a temporary would leave them dangling.
std::vector<BomQuery> DeviceBomQueries(SolutionPlanner&, const TapeConfigNode&&, BomUse) = delete;
std::vector<BomQuery> MediaBomQueries(SolutionPlanner&, const TapeConfigNode&, std::string&&, int) = delete;
// Order sizes of a device (kind "TapeLibrary", element "DriveOrderLimits") or media type ("Media",
// "TapeOrderLimits"), appended to `sizes` in the catalogue's order; sizes below 1 are left out.
void ReadTapeDeviceOrderLimits(SolutionPlanner& planner, std::string_view kind, std::string_view limitsElement,
                               std::string_view name, std::vector<int>& sizes);

// The query document (root TapeDevice) of one query of a node in a region.
std::string BomQueryXml(const TapeConfigNode& node, const BomQuery& query, const std::string& region);
// The catalogue answer of one query in the planner's Region, read once per call; nullptr when
// nothing is sent (no validator, a multiplier below 1, a kind other than 3 to 6) or the answer
// does not parse.
const CatalogueAnswer* SendBomQuery(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& query);

// Category prices.
std::int64_t QueryDeviceBomPrice(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& query);
std::int64_t PriceDeviceQueries(SolutionPlanner& planner, const TapeConfigNode& node,
                                const std::vector<BomQuery>& queries);
void PriceDeviceForCategory(SolutionPlanner& planner, const TapeConfigNode& node, Solution& solution);
void PriceMediaForCategory(SolutionPlanner& planner, const TapeConfigNode& first, Solution& solution,
                           const MediaCount& media);
std::int64_t PriceLibraryForCategory(SolutionPlanner& planner, const TapeConfigNode& node);
std::int64_t PriceDriveForCategory(SolutionPlanner& planner, const TapeConfigNode& node);
std::int64_t PriceAutoloaderForCategory(SolutionPlanner& planner, const TapeConfigNode& node);
std::int64_t PriceEnclosureForCategory(SolutionPlanner& planner, const TapeConfigNode& node);
// (Cartridge_Max + cleaning slot) × CartridgeCapacity, and Drives_Max × rate per drive.
std::int64_t GetCapacity(const TapeConfigNode& node);
double GetPerformance(const TapeConfigNode& node);

// The media of a Solution into the planner's SolutionMediaCounts: the cartridges of the devices
// (or partition drives) in the bill of materials by media name, and the Solution's archival
// cartridges once, at the first device.
void CollectSolutionMedia(SolutionPlanner& planner, const Solution* solution);

// Regional order lines, appended to a region's BOMS (or Accessories) element, or written as
// markup at the end of the text of one (the same lines, byte for byte as the element's would be
// written, without building them as nodes).
void AppendDeviceBomAnswer(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& query,
                           xml::Node target);
void AppendDeviceBomAnswer(SolutionPlanner& planner, const TapeConfigNode& node, const BomQuery& query,
                           std::string& target);
void AppendDeviceBomLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms);
void AppendDeviceBomLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms);
void AppendMediaBomLines(SolutionPlanner& planner, const TapeConfigNode& first, xml::Node boms,
                         const MediaCount& media);
void AppendMediaBomLines(SolutionPlanner& planner, const TapeConfigNode& first, std::string& boms,
                         const MediaCount& media);
void AppendCleaningTapeBomLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms);
void AppendCleaningTapeBomLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms);
void AppendAccessoryLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node accessories);
void AppendAccessoryLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& accessories);
void AppendPassThruAndExtenderLines(SolutionPlanner& planner, const TapeConfigNode& node, xml::Node boms);
void AppendPassThruAndExtenderLines(SolutionPlanner& planner, const TapeConfigNode& node, std::string& boms);
// Pass-through kit lines × `passThru` and extender lines × `extenders` of the device (or of the
// library model `name` when it is not empty).
void AppendKitBomLines(SolutionPlanner& planner, const TapeConfigNode& node, int passThru, int extenders,
                       xml::Node boms, const std::string& name);
void AppendKitBomLines(SolutionPlanner& planner, const TapeConfigNode& node, int passThru, int extenders,
                       std::string& boms, const std::string& name);

// The bill-of-materials methods of host adapters and bridges, whose lines the answer writers
// write themselves (the character is part of the question's key in BomCache::Records).
enum class AdapterBomMethod : char { DasHba = 'H', QsbHba = 'Q', Bridge = 'B' };
// The answer of one such question (its query text), asked and read once per call like the
// device questions; nullptr without a validator or when the answer does not parse.
const CatalogueAnswer* AskAdapterBom(SolutionPlanner& planner, AdapterBomMethod method, std::string_view query);
// The query text of an adapter's or bridge's lines: "<ROOT><Name>..</Name><Region>..</Region>
// EXTRA</ROOT>", the texts escaped.
std::string AdapterBomQuery(std::string_view root, std::string_view name, std::string_view region,
                            std::string_view extra = {});
// The lines of a SAN server's Fibre Channel adapter `hba` with its operating system `os` in
// `region`: the question the regional bills ask (nullptr as AskAdapterBom gives it).
const CatalogueAnswer* AskQsbHbaBom(SolutionPlanner& planner, std::string_view hba, std::string_view os,
                                    std::string_view region);
// True when the answer holds an order line (a BOM element).
bool HasBomLine(const CatalogueAnswer* answer);
// A copy of a line of an answer appended to a region: with its Quantity set to `*quantity` (added
// last when it has none) when `quantity` is given, else as it is.
void AppendAnswerLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, xml::Node target,
                      const std::int64_t* quantity);
void AppendAnswerLine(const CatalogueAnswer& answer, const CatalogueAnswer::Line& line, std::string& target,
                      const std::int64_t* quantity);

// Sends one question remembered in BomCache::Records (by its key) straight to the catalogue,
// with none of the planner's work around it: the floor the benchmarks measure against.
com::HRESULT AskCatalogueDirectly(IQorvaXmlValidator& validator, const std::string& key, com::Variant* answer);

// price × quantity in 64 bits, saturating.
std::int64_t LinePrice(std::int64_t price, std::int64_t quantity);

}  // namespace qorva::planner
