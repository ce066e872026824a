#include "canvas/diagram_reader.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "canvas/trace_text.h"
#include "common/log.h"
#include "common/numbers.h"

namespace qorva::canvas {

namespace {

// The name of a child node of any kind; character data reads as "#text".
std::string nodeName(const xml::Node& n) { return n.isElement() ? n.name() : std::string("#text"); }

// Sets `field` to the text of the first child element of that name; keeps it when there is none.
void readChildText(const xml::Node& parent, std::string_view name, std::string& field) {
    if (xml::Node c = parent.child(name)) field = c.text();
}

// Calls f for each child node, in document order, whatever its kind.
// The parser's reason for a document it had no memory to hold.
constexpr std::string_view kParserOutOfMemory = "Could not allocate memory";

template <class F>
void forEachChild(const xml::Node& parent, F&& f) {
    for (xml::Node c = parent.firstChild(); c; c = c.nextSibling()) f(c);
}

// Reads one child of the Objects section into `object`; false when the child ends the section:
// an object without content (or with an empty Position) is left out, and so is every object
// after it.
bool readObject(const xml::Node& o, DiagramObject& object) {
    object.name = nodeName(o);
    if (!o.firstChild()) return false;
    bool cutShort = false;
    forEachChild(o, [&](const xml::Node& c) {
        if (cutShort) return;
        const std::string name = nodeName(c);
        if (name == "ObjectType") {
            object.objectTypeName = c.text();
        } else if (name == "Description") {
            object.description = c.text();
        } else if (name == "State") {
            object.state = c.text();
        } else if (name == "Position") {
            const xml::Node first = c.firstChild();
            if (!first) {
                cutShort = true;
                return;
            }
            if (first.isElement() && first.name() == "HorizontalLevel")
                object.horizontalLevel = DiagramXmlReader::TextToInt(first.text());
            const xml::Node second = first.nextSibling();
            if (second && second.isElement() && second.name() == "VerticalLevel")
                object.verticalLevel = DiagramXmlReader::TextToInt(second.text());
        } else if (name == "Connections") {
            forEachChild(c, [&](const xml::Node& k) {
                DiagramConnection connection;
                readChildText(k, "DestObject", connection.destination);
                readChildText(k, "ConnectionType", connection.connectionTypeName);
                readChildText(k, "Description", connection.description);
                object.connections.push_back(std::move(connection));
            });
        } else if (name == "Properties") {
            forEachChild(c, [&](const xml::Node& q) {
                DiagramProperty property;
                readChildText(q, "Value", property.value);
                readChildText(q, "Name", property.name);
                object.properties.push_back(std::move(property));
            });
        }
    });
    return !cutShort;
}

}  // namespace

std::int32_t DiagramXmlReader::TextToInt(std::string_view text) { return readInt(text); }

int DiagramXmlReader::ParseDiagramXml(std::string_view text, DiagramModel& model) {
    // The objects are read one at a time as the text is loaded, and the document keeps the rest:
    // a tree of the whole description took five times its text, more than the drawing itself.
    // They join the model once the whole text has loaded.
    std::vector<DiagramObject> objects;
    xml::Document doc;
    const bool loaded = doc.loadXml(text, "Objects", [&objects](const xml::Node& o) {
        DiagramObject object;
        if (!readObject(o, object)) return false;
        objects.push_back(std::move(object));
        return true;
    });
    if (!loaded) {
        // The XML layer passes on the parser's words; a text it had no memory for is not a text
        // that is not well-formed: it goes up as the allocator's failure, which the drawing call
        // turns into a refusal that says what was too large.
        if (doc.lastError() == kParserOutOfMemory) throw std::bad_alloc();
        log::refusedDocument("QorvaCanvas", "the diagram description", doc.lastError());
        return 1;
    }
    const xml::Node root = doc.root();
    if (!root) return 1;
    ReadObjectTypes(root, model);
    ReadMasters(root, model);
    ReadConnectionTypes(root, model);
    ReadDocumentInfo(root, model);
    if (model.objects.empty()) model.objects = std::move(objects);
    else std::move(objects.begin(), objects.end(), std::back_inserter(model.objects));

    char counts[160];
    std::snprintf(counts, sizeof counts, "Object Types : %d\nConnection Types : %d\nObjtects : %d\nMasters : %d\n",
                  static_cast<int>(model.objectTypes.size()), static_cast<int>(model.connectionTypes.size()),
                  static_cast<int>(model.objects.size()), static_cast<int>(model.masters.size()));
    appendTraceText(counts);
    model.ResolveReferences();
    return 0;
}

int DiagramXmlReader::ReadObjectTypes(const xml::Node& root, DiagramModel& model) {
    const xml::Node section = root.child("ObjectTypes");
    if (!section) return 1;
    forEachChild(section, [&](const xml::Node& t) {
        DiagramObjectType type;
        type.name = nodeName(t);
        forEachChild(t, [&](const xml::Node& c) {
            const std::string name = nodeName(c);
            if (name == "Description") {
                type.description = c.text();
            } else if (name == "MaxItemsInRow") {
                type.maxItemsInRow = TextToInt(c.text());
            } else if (name == "States") {
                forEachChild(c, [&](const xml::Node& s) {
                    StateEntry state;
                    state.stateName = nodeName(s);
                    readChildText(s, "Description", state.description);
                    readChildText(s, "Masters", state.mastersKey);
                    type.states.push_back(std::move(state));
                });
            }
            // DisplayFormat, Name and anything else are passed over.
        });
        model.objectTypes.push_back(std::move(type));
    });
    return 0;
}

int DiagramXmlReader::ReadMasters(const xml::Node& root, DiagramModel& model) {
    const xml::Node section = root.child("Masters");
    if (!section) return 1;
    forEachChild(section, [&](const xml::Node& m) { model.masters.push_back({m.text(), nodeName(m)}); });
    return 0;
}

int DiagramXmlReader::ReadConnectionTypes(const xml::Node& root, DiagramModel& model) {
    const xml::Node section = root.child("ConnectionTypes");
    if (!section) return 1;
    forEachChild(section, [&](const xml::Node& t) {
        DiagramConnectionType type;
        type.name = nodeName(t);
        forEachChild(t, [&](const xml::Node& c) {
            const std::string name = nodeName(c);
            if (name == "LineType")
                type.lineType = c.text();
            else if (name == "LineColor")
                type.lineColor = c.text();
            else if (name == "Masters")
                type.mastersKey = c.text();
            else if (name == "TypeName")
                type.typeName = c.text();
        });
        model.connectionTypes.push_back(std::move(type));
    });
    return 0;
}

int DiagramXmlReader::ReadDocumentInfo(const xml::Node& root, DiagramModel& model) {
    const xml::Node section = root.child("DocumentInfo");
    if (!section) return 1;
    DiagramDocumentInfo& info = model.documentInfo;
    forEachChild(section, [&](const xml::Node& c) {
        const std::string name = nodeName(c);
        if (name == "HorizontalLevels")
            info.horizontalLevels = TextToInt(c.text());
        else if (name == "VerticalLevels")
            info.verticalLevels = TextToInt(c.text());
        else if (name == "StencilFilePath")
            info.stencilFilePath = c.text();
        else if (name == "TemplateFilePath")
            info.templateFilePath = c.text();
    });
    return 0;
}

int DiagramXmlReader::ReadObjects(const xml::Node& root, DiagramModel& model) {
    const xml::Node section = root.child("Objects");
    if (!section) return 1;
    for (xml::Node o = section.firstChild(); o; o = o.nextSibling()) {
        DiagramObject object;
        if (!readObject(o, object)) return 1;
        model.objects.push_back(std::move(object));
    }
    return 0;
}

}  // namespace qorva::canvas
