// Generated diagram descriptions for the drawing benchmarks, and one drawing call as the drawing
// class makes it.
#pragma once

#include <string>

namespace qorva::bench {

// A SAN description of `count` objects: 40 % LAN servers, 20 % backup servers, one switch, two
// shared storages, bridges and tape libraries, wired as the description builder wires them; the
// fixed sections are the shipped sample description's, pointed at the shipped stencil.
std::string GeneratedDescription(int count);

// Where the backup server of a fan stands against its clients.
enum class FanShape {
    ServerBeside,  // the shipped sample's places: the clients' columns, then the server to their right
    ServerBelow,   // the clients in the band above the server, which stands alone in its row
};

// A fan of `count` objects, the usual estate of many clients and one backup server: the shipped
// sample description's first LAN server repeated `count` - 1 times under numbered names, each
// connected to the sample's backup server, which comes last and connects to nothing further.
std::string FanDescription(int count, FanShape shape);

// A scratch file for the drawings of this process (in /dev/shm when there is one).
std::string DrawingOutputFile();

// A saved drawing's text with today's date, which its header shows, put back to the header's
// field "&D", so that the text compares from day to day.
std::string WithoutDate(std::string svg);

// Reads `text`, lays it out, draws it and saves it to `file`; false when a step fails.
bool DrawOnce(const std::string& text, const std::string& file);

}  // namespace qorva::bench
