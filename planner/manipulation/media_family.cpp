/*
 * Finds a media type name in a fixed table by exact comparison and gives back its family.
 */
#include "planner/manipulation/media_family.h"

namespace qorva::planner {

void GetMediaFamilyOfMedia(std::string_view media, std::string& family, std::string& familyDescription) {
    struct Entry {
        std::string_view media;
        std::string_view family;
    };
    static constexpr Entry kTable[] = {
        {"LTO200_400", "LTO"},  {"LTO100_200", "LTO"},  {"Karvix7", "LTO"},    {"SDLT160_320", "SDLT"},
        {"SDLT110_220", "SDLT"}, {"DLTVS40_80", "DLT"}, {"DLT40_80", "DLT"},   {"DLT11280", "DLT"},
        {"DAT72", "DAT"},       {"DDS420_40", "DAT"},   {"DDS312_24", "DAT"},  {"DAT20_40", "DAT"},
        {"DAT12_24", "DAT"},    {"AIT100_200", "AIT"},  {"AIT50_100", "AIT"},  {"AIT35_70", "AIT"},
    };
    for (const Entry& e : kTable)
        if (e.media == media) {
            family = e.family;
            // The table holds no description of its own, so the family name serves as both:
            // DLT40_80 gives "DLT" twice.
            familyDescription = e.family;
            return;
        }
}

}  // namespace qorva::planner
