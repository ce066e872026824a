// Minimal diagnostics to standard error. QORVA_LOG=quiet silences warnings; QORVA_LOG=debug adds
// debug lines. Never pass a secret to these functions.
#pragma once

#include <string_view>

namespace qorva::log {

void warning(std::string_view component, std::string_view message);
void debug(std::string_view component, std::string_view message);

// The warning for a text a call was given that is not a well-formed XML document, where the
// call's own answer carries no reason: `what` names the text, `reason` is the XML layer's (with
// its offset). Never the text itself.
void refusedDocument(std::string_view component, std::string_view what, std::string_view reason);

// The warning for a call the server refused: "METHOD refused: REASON", on one line (a line break or
// other control character in the reason is written as a blank).
void refusedCall(std::string_view component, std::string_view method, std::string_view reason);

// Both refusals are counted, shown or silenced, in the counter `qorva_host_refusals` when the
// process's executable exports one (the command-line host does): a call that answered nothing has
// then given its reason on this stream.

}  // namespace qorva::log
