// Support queries whose list renderer fails: the method hands on the renderer's status together
// with the renderer's empty answer (an empty string), the same way GetSupportedBridges,
// GetSupportedSharedStorage and GetMediaTypes do, rather than the null string of other failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

class RendererFailure : public testing::CatalogueTest {
protected:
    // Every candidate passes its support tests, but none can be rendered: the server, QSB HBA,
    // DAS HBA and ISV entries have no Description and the operating system has no Versions.
    void SetUp() override {
        CatalogueTest::SetUp();
        useOwnCatalogue();
        writeFile("ISV.xml",
                  "<ISV><ISVList><Property><Name>Vendra Keep</Name></Property>"
                  "<Validations><Supported_Server><Server>Kestrel KX-1</Server></Supported_Server>"
                  "<Supported_OS><OS>Halden 5</OS></Supported_OS>"
                  "<Supported_QSBHBA><QSBHBA>Fq-1</QSBHBA></Supported_QSBHBA></Validations></ISVList>"
                  "<TotalISVList><DASList><ISV>Vendra Keep</ISV></DASList></TotalISVList></ISV>");
        writeFile("Server.xml",
                  "<Server><ServerList><Property><Name>Kestrel KX-1</Name></Property>"
                  "<Validations><Supported_ISV><ISV>Vendra Keep</ISV></Supported_ISV>"
                  "<Supported_OS><OS>Halden 5</OS></Supported_OS>"
                  "<Supported_DASHBA><DASHBA>Hb-2</DASHBA></Supported_DASHBA></Validations></ServerList>"
                  "<TotalServerList><DASList><Server>Kestrel KX-1</Server></DASList></TotalServerList></Server>");
        writeFile("OS.xml",
                  "<OS><OSList><Property><Name>Halden 5</Name><Description>Halden</Description></Property>"
                  "<Validations><Supported_QSBHBA><QSBHBA>Fq-1</QSBHBA></Supported_QSBHBA></Validations></OSList>"
                  "<TotalOSList><DASList><OS>Halden 5</OS></DASList></TotalOSList></OS>");
        writeFile("QSBHBA.xml",
                  "<QSBHBA><QSBHBAList><Property><Name>Fq-1</Name></Property>"
                  "<Validations><Supported_ISV><ISV>Vendra Keep</ISV></Supported_ISV></Validations></QSBHBAList></QSBHBA>");
        writeFile("DASHBA.xml",
                  "<DASHBA><DASHBAList><Property><Name>Hb-2</Name><Channels>1</Channels></Property></DASHBAList></DASHBA>");
    }
};

// GetSupportedServers, GetSupportedOS, GetSupportedHBA (both topologies) and
// GetSupportedISVsForDatazoneComponents answer E_FAIL with an empty (not null) string when their
// renderer fails.
TEST_F(RendererFailure, SupportQueriesPassOnTheRenderersEmptyAnswer) {
    auto v = makeValidator();
    using Call = std::function<com::HRESULT(com::Variant*)>;
    struct Case {
        const char* method;
        Call call;
    } cases[] = {
        {"GetSupportedServers",
         [&](com::Variant* out) {
             return v->GetSupportedServers(0, text("<ROOT><ISVList><ISV>Vendra Keep</ISV></ISVList></ROOT>"), out);
         }},
        {"GetSupportedOS",
         [&](com::Variant* out) {
             return v->GetSupportedOS(0,
                                      text("<ROOT><ISVList><ISV>Vendra Keep</ISV></ISVList>"
                                           "<ServerList><Server>Kestrel KX-1</Server></ServerList></ROOT>"),
                                      out);
         }},
        {"GetSupportedHBA mode 1",
         [&](com::Variant* out) {
             return v->GetSupportedHBA(1,
                                       text("<ROOT><ISVList><ISV>Vendra Keep</ISV></ISVList>"
                                            "<OSList><OS>Halden 5</OS></OSList></ROOT>"),
                                       out);
         }},
        {"GetSupportedHBA mode 0",
         [&](com::Variant* out) {
             return v->GetSupportedHBA(0,
                                       text("<ROOT><Server>Kestrel KX-1</Server><Channel>1</Channel>"
                                            "<TapeDeviceType>TapeDrive</TapeDeviceType></ROOT>"),
                                       out);
         }},
        {"GetSupportedISVsForDatazoneComponents",
         [&](com::Variant* out) {
             return v->GetSupportedISVsForDatazoneComponents(
                 0, text("<ROOT><TapeDeviceType>TapeDrive</TapeDeviceType></ROOT>"), out);
         }},
    };
    for (const Case& c : cases) {
        com::Variant out;
        EXPECT_EQ(c.call(&out), com::E_FAIL) << c.method;
        EXPECT_EQ(out.type(), com::VT_BSTR) << c.method;
        EXPECT_FALSE(out.bstr().isNull()) << c.method << ": the renderer's empty answer, not a null string";
        EXPECT_EQ(out.text(), "") << c.method;
    }
}

}  // namespace
}  // namespace qorva::catalogue
