// Minimal diagnostics to standard error. QORVA_LOG=quiet silences warnings; QORVA_LOG=debug adds
// debug lines. Never pass a secret to these functions.
#pragma once

#include <string_view>

namespace qorva::log {

void warning(std::string_view component, std::string_view message);
void debug(std::string_view component, std::string_view message);

}  // namespace qorva::log
