// The operating-system version that the setup and the web-server check ask for. The product's
// registration steps are keyed to version 5.1, the level at which the product's own
// registration and registry scripts are run; this platform always needs them, so the query
// answers 5.1. Stateless.
#pragma once

#include <optional>

namespace qorva::os {

struct Version {
    unsigned major = 0;
    unsigned minor = 0;
};

inline std::optional<Version> queryVersion() { return Version{5, 1}; }

}  // namespace qorva::os
