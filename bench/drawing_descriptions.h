// Generated diagram descriptions for the drawing benchmarks, and one drawing call as the drawing
// class makes it.
#pragma once

#include <string>
#include <vector>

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

// A grid cell of a description: its horizontal level (band) and vertical level (column group).
struct GridCell {
    int h = 0, v = 0;
};

// Where the clients and the backup server of a fan stand on the sample's grid of 3 bands and 6
// column groups. The clients are dealt over their cells in turn (client n to cell n mod count),
// so that every cell holds a share; the server stands in its own cell, after its clients in the
// description or, with `serverFirst`, before them.
struct FanArrangement {
    const char* name;
    std::vector<GridCell> clients;
    GridCell server;
    bool serverFirst = false;
    int clientsPerColumn = 0;  // the LAN servers' MaxItemsInRow; 0 keeps the sample's 5
    // With `devices.h` 0 or more, half the objects are the sample's tape devices, all in that cell
    // in one column, each wired from the backup server: an estate's clients beside its devices.
    GridCell devices{-1, -1};
    // A grid of `levels` x `levels` (0 keeps the sample's 3 x 6), the clients dealt over every
    // cell of it at random (the same cells in every run) and the server in its middle cell.
    int levels = 0;
};

// The fan of `count` objects of FanDescription with its objects at the arrangement's places.
std::string FanDescription(int count, const FanArrangement& arrangement);

// The arrangements the drawing of a fan is held to grow near-linearly in: the two FanShapes first
// (named "beside" and "below"), then the clients in one cell with the server on every side of
// them a grid can put it (right, left, above and below, among them in their cell), the clients
// spread over bands, over groups and over every cell, columns of clients as long as the
// description makes them (all in one, or 100 to a column), an estate of clients in the top band
// beside its tape devices in one column below (five clients to a column, or one), and clients at
// random over 50 x 50 levels.
const std::vector<FanArrangement>& FanArrangements();

// A scratch file for the drawings of this process (in /dev/shm when there is one).
std::string DrawingOutputFile();

// A saved drawing's text with today's date, which its header shows, put back to the header's
// field "&D", so that the text compares from day to day.
std::string WithoutDate(std::string svg);

// Reads `text`, lays it out, draws it and saves it to `file`; false when a step fails.
bool DrawOnce(const std::string& text, const std::string& file);

}  // namespace qorva::bench
