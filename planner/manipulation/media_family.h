// The media family of a media type name ("LTO" for "LTO100_200"), from the fixed table of the
// media the planner knows. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qorva::planner {

// Sets both outputs to the family of `media`; a name outside the table leaves them unchanged.
// Names are compared exactly.
void GetMediaFamilyOfMedia(std::string_view media, std::string& family, std::string& familyDescription);

}  // namespace qorva::planner
