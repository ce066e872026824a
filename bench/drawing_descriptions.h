// Generated diagram descriptions for the drawing benchmarks, and one drawing call as the drawing
// class makes it.
#pragma once

#include <string>

namespace qorva::bench {

// A SAN description of `count` objects: 40 % LAN servers, 20 % backup servers, one switch, two
// shared storages, bridges and tape libraries, wired as the description builder wires them; the
// fixed sections are the shipped sample description's, pointed at the shipped stencil.
std::string GeneratedDescription(int count);

// A scratch file for the drawings of this process (in /dev/shm when there is one).
std::string DrawingOutputFile();

// Reads `text`, lays it out, draws it and saves it to `file`; false when a step fails.
bool DrawOnce(const std::string& text, const std::string& file);

}  // namespace qorva::bench
