// Server-farm session data on SQLite and PostgreSQL.
#include <fstream>

#include "platform/com/error_info.h"
#include "portal/server_farm.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using db::Param;
using testdb::PortalTest;

// Writes and reads server-farm session data through the controller, and checks the stored rows
// over the fixture's own connection. Each write() and read() makes a new controller, so what a
// read finds has to come from the database and not from an object's memory. Application and
// session are fixed to "QORVA" and "sess1", which leaves name and version to tell rows apart.
class ServerFarm : public PortalTest {
protected:
    // Returns the error number of the status, 0 on success. last_ is set only by a failed write,
    // so after a success it still holds the error of an earlier one.
    int write(const std::string& name, const std::string& data, std::int16_t type = 1, bool* result = nullptr,
              double version = 4.1) {
        Owned<ServerFarmDataController> c;
        bool ok = false;
        HRESULT hr = c->WriteServerFarmData("QORVA", version, "sess1", name, data, type, &ok);
        if (result) *result = ok;
        if (com::failed(hr)) last_ = c->TakeErrorInfo().value_or(com::ErrorInfo{});
        return com::errorNumberOfStatus(hr);
    }
    // A row that is not found still gives S_OK, with the text "False"; tests of a failing read
    // must call the controller themselves.
    std::string read(const Variant& name, std::int16_t type = 1, double version = 4.1) {
        BStr out;
        Owned<ServerFarmDataController> c;
        EXPECT_EQ(c->ReadServerFarmData("QORVA", version, "sess1", name, type, &out), com::S_OK);
        return out.str();
    }
    std::size_t rowCount() { return conn_.query("SELECT * FROM WexoSvrFarmInfo").rowCount(); }
    com::ErrorInfo last_;
};

TEST_P(ServerFarm, OneRowPerKeyAndTextsAsTheyCame) {
    struct Case {
        std::string name;
        std::string data;
        double version;
        std::size_t rows;  // after the write
    };
    // The second write has the key of the first, so the count stays 1; version 5.0 makes a second
    // "cart" row. Empty data and an empty name are stored like others, giving 3 and then 4 rows.
    const Case cases[] = {{"cart", "first", 4.1, 1},
                          {"cart", "it's \"second\"; €", 4.1, 1},  // replaces
                          {"cart", "v5", 5.0, 2},
                          {"other", "", 4.1, 3},
                          {"", "empty name", 4.1, 4}};
    for (const auto& c : cases) {
        bool ok = false;
        ASSERT_EQ(write(c.name, c.data, 1, &ok, c.version), 0);
        EXPECT_TRUE(ok);
        EXPECT_EQ(rowCount(), c.rows);
    }
    EXPECT_EQ(read(Variant::string("cart")), "it's \"second\"; €");
    EXPECT_EQ(read(Variant::string("cart"), 1, 5.0), "v5");
    EXPECT_EQ(read(Variant::string("other")), "");
    EXPECT_EQ(read(Variant::string("missing")), "False");
    EXPECT_EQ(read(Variant::string("cart"), 2), "False");
    // A null name finds the row written under the empty name.
    EXPECT_EQ(read(Variant::null()), "empty name");
    EXPECT_EQ(conn_.query("SELECT FSSvrFrmBinData FROM WexoSvrFarmInfo").field("FSSvrFrmBinData")->text(), " ");
}

TEST_P(ServerFarm, FileReferences) {
    const auto file = db_->folder / "data#@#$%.txt";
    EXPECT_EQ(write("f", file.string()), 501);
    EXPECT_EQ(last_.description, "Data to be saved not found. Please save the file and proceed.");
    EXPECT_EQ(rowCount(), 0u);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next write looks for it.
    std::ofstream(file) << "payload";
    bool ok = false;
    EXPECT_EQ(write("f", file.string(), 2, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rowCount(), 0u);  // another data type: checked, not stored
    EXPECT_EQ(write("f", file.string(), 1), 0);
    EXPECT_EQ(read(Variant::string("f")), file.string());  // the path, not the content
}

// Data of every type is stored as text and read back with type 1; a read of another type asks
// nothing of the database and answers "False", as a page written for text-only reads expects.
TEST_P(ServerFarm, DataOfEveryTypeIsReadWithTypeOne) {
    // Both passes use one name, so the second replaces the first's row, and the read with type 1
    // must return the newer text.
    for (const std::int16_t type : {0, 2}) {
        SCOPED_TRACE(type);
        bool ok = false;
        ASSERT_EQ(write("typed", "data of type " + std::to_string(type), type, &ok), 0);
        EXPECT_TRUE(ok);
        EXPECT_EQ(read(Variant::string("typed")), "data of type " + std::to_string(type));
        EXPECT_EQ(read(Variant::string("typed"), type), "False");
    }
}

TEST_P(ServerFarm, DownloadedEditionRefusesAndAFailedWriteDeletesOnlyFilesInsideItsFolder) {
    const auto farm = db_->folder / "farm";
    const auto outside = db_->folder / "outside.txt";
    std::filesystem::create_directories(farm);
    std::ofstream(farm / "inside.txt") << "x";
    std::ofstream(outside) << "x";
    std::filesystem::create_symlink(outside, farm / "link.txt");
    conn_.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES (?, ?)",
                  {Param::string(kServerFarmFolderSetting), Param::string(farm.string())});
    setDownloaded("1");
    // Only the first path is a real file within the folder. The link and the ".." path start with
    // the folder's name but lead to outside.txt, which must survive.
    for (const auto& data : {(farm / "inside.txt").string(), outside.string(), (farm / "link.txt").string(),
                             (farm / ".." / "outside.txt").string()}) {
        EXPECT_EQ(write("k", data), 100);
        EXPECT_EQ(last_.source, "WexoCore.ServerFarmDataController - WriteServerFarmData");
    }
    EXPECT_FALSE(std::filesystem::exists(farm / "inside.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside));
    Owned<ServerFarmDataController> c;
    BStr out;
    // Called directly because read() expects S_OK, while this edition refuses reads with 100 too.
    EXPECT_EQ(com::errorNumberOfStatus(c->ReadServerFarmData("QORVA", 4.1, "sess1", Variant::string("k"), 1, &out)),
              100);
    EXPECT_EQ(eventLog().rowCount(), 0u);
}

QORVA_PORTAL_BACKENDS(ServerFarm);

}  // namespace
