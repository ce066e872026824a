// The drawing and the bill of every sample request tell the same story about the fabric: each
// request of data/requests that sizes is sized, every winner re-opened and described as a user
// does it with the automation host, and the servers the description wires to the switch with
// Fibre are exactly those whose Fibre Channel adapter kit (their HBA with their OS, from the
// catalogue) is in each region's bill, once per server (per node of a cluster); a LAN client
// drawn on Ethernet has none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/tools/host_run.h"

// A namespace of its own: the test programs are built as unity sources.
namespace sample_fibre {

namespace fs = std::filesystem;
using qorva::testing::HostRun;
using qorva::xml::Document;
using qorva::xml::Node;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// The catalogue's Fibre Channel adapter kits: part number by adapter, operating system and the
// region's part-number column; and every such part number.
struct AdapterKits {
    std::map<std::string, std::string> part;  // "HBA|OS|Region" -> part number
    std::set<std::string> parts;

    explicit AdapterKits(const fs::path& file) {
        Document d;
        EXPECT_TRUE(d.loadXml(readText(file))) << file;
        for (const Node& entry : d.root().elements("QSBHBAList")) {
            const std::string hba = entry.child("Property").child("Name").text();
            for (const Node& byOs : entry.child("BOM").elements("PartNumber"))
                for (const std::string region : {"US", "Japan", "International"}) {
                    const std::string number = byOs.child("HBADetails").child(region + "-PartNo").text();
                    part[hba + "|" + byOs.child("OSName").text() + "|" + region] = number;
                    parts.insert(number);
                }
        }
    }
};

class SampleFibre : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qorva-sample-fibre-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ASSERT_EQ(run("register " + quote(QORVA_MATRIX_LIBRARY) + " " + quote(QORVA_PLAN_LIBRARY) + " " +
                      quote(QORVA_DRAW_LIBRARY))
                      .exitCode,
                  0);
        std::ofstream(dir_ / "settings.reg") << "Windows Registry Editor Version 5.00\n\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\""
                                             << QORVA_SAMPLE_CATALOGUE_DIR << "\"\n\"VisioPath\"=\"" << QORVA_SOURCE_DIR
                                             << "/data/drawing\"\n";
        ASSERT_EQ(run("import " + quote((dir_ / "settings.reg").string())).exitCode, 0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    HostRun run(const std::string& args) { return qorva::testing::runHost(QORVA_HOST, args); }

    // One call whose text output `output` is returned ("" when the call wrote none).
    std::string call(const std::string& name, const std::string& method, const std::string& args,
                     const std::string& output) {
        const fs::path out = dir_ / name;
        run("call -o " + quote(out.string()) + " " + method + " " + args);
        return readText(out / (output + ".xml"));
    }

    fs::path dir_;
};

// The servers a diagram description wires with a Fibre connection, by their "Server Name".
std::set<std::string> serversOnFibre(const Document& description) {
    std::set<std::string> fibreTypes;
    for (const Node& type : description.root().child("ConnectionTypes").elements())
        if (type.child("LineType").text() == "Fibre") fibreTypes.insert(type.name());
    std::set<std::string> servers;
    for (const Node& object : description.root().child("Objects").elements()) {
        const std::string kind = object.child("ObjectType").text();
        if (kind != "LANServer" && kind != "BackupServer") continue;
        std::string name;
        for (const Node& property : object.child("Properties").elements())
            if (property.child("Name").text() == "Server Name") name = property.child("Value").text();
        for (const Node& connection : object.child("Connections").elements("Connection"))
            if (fibreTypes.count(connection.child("ConnectionType").text())) servers.insert(name);
    }
    return servers;
}

TEST_F(SampleFibre, ServersDrawnOnFibreAreTheServersBilledAnFcAdapter) {
    const AdapterKits kits(fs::path(QORVA_SAMPLE_CATALOGUE_DIR) / "QSBHBA.xml");
    ASSERT_FALSE(kits.parts.empty());
    const std::string plan = "QorvaPlan.CoQorvaSolutionMgr";

    std::vector<fs::path> requests;
    for (const auto& entry : fs::recursive_directory_iterator(QORVA_SAMPLE_REQUESTS_DIR))
        if (entry.path().extension() == ".xml") requests.push_back(entry.path());
    std::sort(requests.begin(), requests.end());

    std::set<std::string> sized;
    int fibreServers = 0, index = 0;
    for (const fs::path& request : requests) {
        Document d;
        if (!d.loadXml(readText(request)) || d.root().name() != "Workload") continue;
        const std::string sample = fs::relative(request, QORVA_SAMPLE_REQUESTS_DIR).string();
        const std::string tag = std::to_string(index++);
        const std::string answer =
            call(tag + "-size", plan + " GetCategorizedSolution", "@" + quote(request.string()), "bstrXmlOutput");
        Document a;
        if (!a.loadXml(answer) || !a.root().child("Solutions").child("Solution")) continue;  // sizes into nothing
        sized.insert(sample);

        for (const Node& solution : a.root().child("Solutions").elements("Solution")) {
            const std::string id = solution.attribute("ID");
            SCOPED_TRACE(sample + ", solution " + id);
            const std::string step = tag + "-" + id;
            const std::string reopened =
                call(step + "-reopen", plan + " InitSolutionManipulation",
                     "@" + quote((dir_ / (tag + "-size") / "bstrXmlOutput.xml").string()) + " " + id, "pVarOutputXML");
            const std::string described =
                call(step + "-describe", "QorvaDraw.CoQorvaDraw GenVisioData",
                     "@" + quote((dir_ / (step + "-reopen") / "pVarOutputXML.xml").string()), "pszOutputFilename");
            Document r, description;
            ASSERT_TRUE(r.loadXml(reopened)) << reopened.substr(0, 300);
            ASSERT_TRUE(description.loadXml(described)) << described.substr(0, 300);
            const std::set<std::string> onFibre = serversOnFibre(description);
            fibreServers += static_cast<int>(onFibre.size());

            const Node section = r.root().child("SolutionManipulationInfo").child("Solution").child("QORVA");
            ASSERT_TRUE(section);
            std::set<std::string> servers;
            for (const Node& server : section.child("ServersInfo").elements("ServerInfo"))
                servers.insert(server.child("ServerName").text());
            for (const std::string& name : onFibre) EXPECT_TRUE(servers.count(name)) << name << " drawn, not in the answer";

            for (const Node& region : section.child("RegionDetails").elements("RegionDetail")) {
                const std::string type = region.attribute("Type");
                // The adapter kits the bill holds, and those the servers on the fabric need.
                std::multiset<std::string> billed, needed;
                for (const Node& boms : region.elements("BOMS"))
                    for (const Node& line : boms.elements("BOM"))
                        if (const std::string part = line.child("PartNumber").text(); kits.parts.count(part))
                            for (int n = std::stoi(line.child("Quantity").text()); n > 0; --n) billed.insert(part);
                for (const Node& server : section.child("ServersInfo").elements("ServerInfo")) {
                    const std::string name = server.child("ServerName").text();
                    if (!onFibre.count(name)) continue;
                    const std::string key = server.child("HBA").text() + "|" + server.child("OS").text() + "|" + type;
                    const auto kit = kits.part.find(key);
                    if (kit == kits.part.end()) {
                        ADD_FAILURE() << name << " is drawn on Fibre, but the catalogue has no adapter kit " << key;
                        continue;
                    }
                    const std::string cluster = server.child("ClusterName").text();
                    const int nodes = cluster == "2 Node Cluster" ? 2 : cluster == "4 Node Cluster" ? 4 : 1;
                    for (int n = 0; n < nodes; ++n) needed.insert(kit->second);
                }
                EXPECT_EQ(std::vector<std::string>(billed.begin(), billed.end()),
                          std::vector<std::string>(needed.begin(), needed.end()))
                    << type << ": the adapter kits billed against those of the servers drawn on Fibre";
            }
        }
    }
    // The SAN samples are among those that size, so the comparison is made where it matters.
    for (const char* sample : {"sizing-das.xml", "sizing-san.xml", "sizing-estate.xml", "sizing-das-estate.xml"})
        EXPECT_TRUE(sized.count(sample)) << sample << " did not size";
    EXPECT_GT(fibreServers, 0);
}

}  // namespace sample_fibre
