// The description reader and the model's reference resolution.
#include "canvas/diagram_model.h"
#include "canvas/diagram_reader.h"
#include "canvas/trace_text.h"
#include "tests/canvas/canvas_fixture.h"

namespace qorva::canvas::testing {
namespace {

// Reads a description into a fresh model; the reader's result.
int read(std::string_view text, DiagramModel& model) { return DiagramXmlReader().ParseDiagramXml(text, model); }

// Wraps object elements in the least description these tests need: one master and no type
// sections, so an object's type name finds no match here.
std::string withObjects(const std::string& objects) {
    return "<QorvaCanvas><Masters><Masters1>1-Server</Masters1></Masters><Objects>" + objects +
           "</Objects></QorvaCanvas>";
}

// Reads the whole sample and checks selected entries by index, which works because the model keeps
// types, states, objects and connections in document order.
TEST(DiagramReader, FullDescriptionCountsAndTraceLines) {
    setTraceText("Before Parse");
    DiagramModel model;
    ASSERT_EQ(read(descriptionText("san-solution.xml"), model), 0);
    // The reader appends to the trace. The text set beforehand has no line feed, so the first
    // count continues its line. The labels are compared letter by letter, spelling included.
    EXPECT_EQ(traceText(), "Before ParseObject Types : 6\nConnection Types : 3\nObjtects : 11\nMasters : 28\n");
    EXPECT_EQ(model.documentInfo.horizontalLevels, 3);
    EXPECT_EQ(model.documentInfo.verticalLevels, 6);
    EXPECT_EQ(model.documentInfo.stencilFilePath, std::string(QORVA_DRAWING_DATA_DIR) + "\\qorva.vss");
    ASSERT_EQ(model.objectTypes.size(), 6u);
    EXPECT_EQ(model.objectTypes[1].name, "BackupServer");
    EXPECT_EQ(model.objectTypes[1].states.size(), 11u);
    EXPECT_EQ(model.objectTypes[1].states[2].stateName, "PreServer-BusState");
    EXPECT_EQ(model.objectTypes[1].states[2].mastersKey, "Masters3");
    EXPECT_EQ(model.objectTypes[1].maxItemsInRow, 5);
    EXPECT_EQ(model.connectionTypes[2].lineType, "Fibre");
    EXPECT_EQ(model.connectionTypes[2].mastersKey, "Masters26");

    // Index 6 is the seventh object, hence the name Object7.
    const DiagramObject& bridge = model.objects[6];
    EXPECT_EQ(bridge.name, "Object7");
    EXPECT_EQ(bridge.horizontalLevel, 1);
    EXPECT_EQ(bridge.verticalLevel, 3);
    ASSERT_EQ(bridge.connections.size(), 2u);
    EXPECT_EQ(bridge.connections[1].destination, "Object11");
    // The description gives a connection only its type; the master's name is filled in by
    // following that type's masters key.
    EXPECT_EQ(bridge.connections[1].connectorMaster, "SCSI");
    EXPECT_EQ(bridge.masterName, "Bridge");
    // The entities in the file arrive decoded.
    EXPECT_EQ(model.objects[1].properties[0].value, "Files & Print <north>");
    EXPECT_EQ(model.objects[3].masterName, "2-Existing Server +");
    EXPECT_EQ(model.objects[10].masterName, "Existing Tape Enclosure");
}

TEST(DiagramReader, TextThatIsNotXmlLeavesModelAndTraceAlone) {
    setTraceText("Before Parse");
    // The last fault stands in an object after others that were read: none of them is kept.
    const std::string late =
        withObjects("<Object1><State>A</State></Object1><Object2 k=\"1\" k=\"2\"><State>B</State></Object2>");
    // In order: empty text, plain text, elements left open, two roots, and an attribute given
    // twice late in the document. Each returns 1 and leaves the lists empty.
    for (const char* text : {"", "not xml", "<QorvaCanvas><Objects>", "<a/><b/>", late.c_str()}) {
        DiagramModel model;
        EXPECT_EQ(read(text, model), 1) << text;
        EXPECT_TRUE(model.objects.empty() && model.masters.empty());
    }
    EXPECT_EQ(traceText(), "Before Parse");
}

TEST(DiagramReader, MissingSectionsAndEmptyObjects) {
    DiagramModel model;
    ASSERT_EQ(read("<Other><Objects/></Other>", model), 0);  // the root's name is not examined
    EXPECT_TRUE(model.objects.empty());
    EXPECT_EQ(model.documentInfo.horizontalLevels, 0);
    // Called directly with a null node, the section reader reports 1, whereas a whole description
    // without that section still reads with 0.
    EXPECT_EQ(DiagramXmlReader().ReadMasters(xml::Node(), model), 1);
}

// A level counts only when the element with the right name stands in its own place: horizontal
// first, vertical second. Anything else leaves that level at 0 without failing the read.
TEST(DiagramReader, PositionTakesItsFirstTwoChildrenByPlace) {
    struct Case {
        const char* position;
        int h, v;
    };
    // Swapped elements give 0 and 0 because neither name fits its place. Leading text takes the
    // first place and pushes both elements one further, with the same result. " 3x" reads as 3,
    // since leading space is skipped and reading stops at the x, while "two" has no digits and
    // gives 0. A negative level is kept as -1, and the third child, 5, is ignored.
    const Case cases[] = {
        {"<HorizontalLevel>2</HorizontalLevel><VerticalLevel>4</VerticalLevel>", 2, 4},
        {"<VerticalLevel>4</VerticalLevel><HorizontalLevel>2</HorizontalLevel>", 0, 0},
        {"<HorizontalLevel>2</HorizontalLevel>", 2, 0},
        {"<HorizontalLevel> 3x</HorizontalLevel><VerticalLevel>-1</VerticalLevel><VerticalLevel>5</VerticalLevel>", 3, -1},
        {"text<HorizontalLevel>2</HorizontalLevel><VerticalLevel>4</VerticalLevel>", 0, 0},
        {"<HorizontalLevel>two</HorizontalLevel><VerticalLevel>4</VerticalLevel>", 0, 4},
    };
    for (const Case& c : cases) {
        DiagramModel model;
        ASSERT_EQ(read(withObjects(std::string("<Object1><ObjectType>T</ObjectType><Position>") + c.position +
                                   "</Position></Object1>"),
                       model),
                  0);
        // The type T is not declared anywhere, yet the object is kept.
        ASSERT_EQ(model.objects.size(), 1u) << c.position;
        EXPECT_EQ(model.objects[0].horizontalLevel, c.h) << c.position;
        EXPECT_EQ(model.objects[0].verticalLevel, c.v) << c.position;
    }
}

// An empty element stops the reading of objects instead of being skipped: Object3 is complete but
// is never added. Objects read before that point stay in the model.
TEST(DiagramReader, AnEmptyObjectOrPositionEndsTheSection) {
    DiagramModel model;
    read(withObjects("<Object1><State>A</State></Object1><Object2/><Object3><State>C</State></Object3>"), model);
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects[0].state, "A");

    // An empty Position also drops the object that holds it, although its State was already given,
    // so only Object1 remains.
    DiagramModel cut;
    read(withObjects("<Object1><State>A</State></Object1><Object2><State>B</State><Position/></Object2>"
                     "<Object3><State>C</State></Object3>"),
         cut);
    EXPECT_EQ(cut.objects.size(), 1u);

    // Text among the objects is an object without content; white space and comments are not.
    DiagramModel text;
    // The white space and the comment between the first two objects do no harm, but the loose text
    // ends the section before Object3, which leaves two.
    read(withObjects("<Object1><State>A</State></Object1>\n <!-- x --> <Object2><State>B</State></Object2>loose"
                     "<Object3><State>C</State></Object3>"),
         text);
    EXPECT_EQ(text.objects.size(), 2u);

    // An empty section still writes its count to the trace. The trace is cleared first so that a
    // line from an earlier read cannot satisfy the check.
    DiagramModel empty;
    setTraceText("");
    read("<QorvaCanvas><Objects/></QorvaCanvas>", empty);
    EXPECT_NE(traceText().find("Objtects : 0\n"), std::string::npos);
}

// An object type is named after its element, so the Name child holding "Other" has no effect. A
// connection type's typeName, in contrast, comes from its TypeName child. The unknown Extra
// element does not stop the children after it from being read.
TEST(DiagramReader, TypeNamesComeFromElementsAndUnknownChildrenArePassedOver) {
    DiagramModel model;
    read("<QorvaCanvas><ObjectTypes><LANServer><Name>Other</Name><Description>D</Description><Extra/>"
         "<States><S1><Masters>Masters1</Masters><Description>one</Description></S1></States></LANServer>"
         "</ObjectTypes><ConnectionTypes><Connection1><LineType>EtherNet</LineType><TypeName>Eth</TypeName>"
         "<LineColor>000000</LineColor><Masters>Masters24</Masters></Connection1></ConnectionTypes></QorvaCanvas>",
         model);
    ASSERT_EQ(model.objectTypes.size(), 1u);
    EXPECT_EQ(model.objectTypes[0].name, "LANServer");
    EXPECT_EQ(model.objectTypes[0].description, "D");
    EXPECT_EQ(model.objectTypes[0].maxItemsInRow, 0);  // absent
    ASSERT_EQ(model.objectTypes[0].states.size(), 1u);
    EXPECT_EQ(model.objectTypes[0].states[0].description, "one");
    ASSERT_EQ(model.connectionTypes.size(), 1u);
    EXPECT_EQ(model.connectionTypes[0].typeName, "Eth");
    EXPECT_EQ(model.connectionTypes[0].mastersKey, "Masters24");
    EXPECT_EQ(model.connectionTypes[0].lineColor, "000000");
}

// References are resolved by name once the sections are read, so types may name masters that
// appear later in the text, as they do here. For Object1, the type Server and state On lead first
// to Masters9, which does not exist, then to Masters2, whose first entry is "Second". The second
// Server type, with 7 items in a row, and the second Masters2 entry, "Third", are not used.
TEST(DiagramModel, ResolveReferencesTakesTheFirstMatchAndLeavesUnknownsEmpty) {
    DiagramModel model;
    read("<QorvaCanvas><ObjectTypes>"
         "<Server><States><On><Masters>Masters9</Masters></On><On><Masters>Masters2</Masters></On></States>"
         "<MaxItemsInRow>3</MaxItemsInRow></Server>"
         "<Server><States><On><Masters>Masters1</Masters></On></States><MaxItemsInRow>7</MaxItemsInRow></Server>"
         "</ObjectTypes><Masters><Masters1>First</Masters1><Masters2>Second</Masters2><Masters2>Third</Masters2>"
         "<Masters3>Line</Masters3></Masters><ConnectionTypes><C1><Masters>Masters3</Masters></C1>"
         "<C2><Masters>Masters99</Masters></C2></ConnectionTypes><Objects>"
         "<Object1><ObjectType>Server</ObjectType><State>On</State><Connections>"
         "<Connection><DestObject>Object2</DestObject><ConnectionType>C1</ConnectionType></Connection>"
         "<Connection><DestObject>Object2</DestObject><ConnectionType>C9</ConnectionType></Connection>"
         "<Connection><DestObject>Object2</DestObject><ConnectionType>C2</ConnectionType></Connection>"
         "</Connections></Object1>"
         "<Object2><ObjectType>server</ObjectType><State>On</State></Object2></Objects></QorvaCanvas>",
         model);
    ASSERT_EQ(model.objects.size(), 2u);
    const DiagramObject& a = model.objects[0];
    EXPECT_EQ(a.maxItemsInRow(), 3);   // the first type of the name
    EXPECT_EQ(a.masterName, "Second");  // Masters9 names no master; the next state of the name does
    // C1 leads to Masters3 and so to "Line".
    EXPECT_EQ(a.connections[0].connectorMaster, "Line");
    // C9 is not declared, so the type pointer stays null and the master name empty.
    EXPECT_EQ(a.connections[1].connectionType, nullptr);
    EXPECT_EQ(a.connections[1].connectorMaster, "");
    // C2 is declared but its key Masters99 names no master: the pointer is set while the name
    // stays empty. An empty master name therefore does not prove that the type is missing.
    EXPECT_NE(a.connections[2].connectionType, nullptr);
    EXPECT_EQ(a.connections[2].connectorMaster, "");
    const DiagramObject& b = model.objects[1];  // type names are case-sensitive
    EXPECT_EQ(b.objectType, nullptr);
    // The accessor gives 0 when the object has no resolved type, so callers need not test the
    // pointer first.
    EXPECT_EQ(b.maxItemsInRow(), 0);
    EXPECT_EQ(b.masterName, "");

    // The result points at the element inside the model's own list, not at a copy. The name must
    // match exactly, case included, and a name that is not found gives null.
    EXPECT_EQ(model.FindObjectByName("Object2"), &model.objects[1]);
    EXPECT_EQ(model.FindObjectByName("object2"), nullptr);
    EXPECT_EQ(model.FindObjectByName("Object3"), nullptr);
}

}  // namespace
}  // namespace qorva::canvas::testing
