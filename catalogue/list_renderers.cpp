/*
 * Turns selected component names into XML list answers by looking each one up in the catalogue
 * index and appending its fields to a growing string. The shared steps parse the selection, fetch
 * the index and match a name, and they signal trouble by throwing. A wrapper around each
 * renderer's body converts that into a status, so helpers need no error returns. The output
 * argument is assigned as the body's last step, which is why a failed call leaves it untouched.
 * The version filter works differently: it takes an existing list answer and copies through the
 * items that match.
 */
#include "catalogue/list_renderers.h"

#include "catalogue/entries.h"
#include "catalogue/predicates.h"

namespace qorva::catalogue {

namespace {

// The first Property/<field> below an entry; the render fails when the entry has none.
std::string requiredField(const xml::Node& entry, std::string_view field) {
    return need(firstProperty(entry, field)).text();
}

// Runs a renderer's body: S_OK when it completes, else the status of its failure (E_FAIL for any
// exception other than a CallFailure).
template <class Body>
com::HRESULT renderStatus(Body&& body) {
    try {
        body();
        return com::S_OK;
    } catch (const CallFailure& f) {
        return f.status;
    } catch (...) {
        return com::E_FAIL;
    }
}

enum class Style { kFull, kExpress };

// The names the selection holds: texts of the root's children named `kind`, in document order.
std::vector<std::string> selectedNames(std::string_view selection, std::string_view kind) {
    xml::Document doc;
    if (!doc.loadXml(selection)) fail();
    std::vector<std::string> names;
    for (xml::Node n = doc.root().child(kind); n; n = n.nextElement(kind)) names.push_back(n.text());
    return names;
}

// The entry index of the kind's catalogue document; fails for an unknown kind or a document that
// did not load.
const EntryIndex& catalogueEntries(CoQorvaXmlValidator& v, std::string_view kind, DocumentRef& hold) {
    // The returned index belongs to the cached document, so the caller supplies `hold` and must
    // keep it alive for as long as it uses the index or an entry from it.
    const auto slot = componentSlotOfKind(kind);
    if (!slot) fail();
    hold = v.document(*slot);
    if (!hold || hold->doc.empty()) fail();
    return entryIndex(*hold);
}

// The matched entry of a selected name, or null when no entry has it; fails when a nameless entry
// is passed on the way.
const Entry* match(const EntryIndex& entries, std::string_view name) {
    // A nameless entry matters only when it precedes the match; one that comes later does not fail
    // the lookup.
    const Lookup found = entries.findFromRoot(name);
    if (found.failed) fail();
    return found.entry;
}

com::HRESULT render(CoQorvaXmlValidator& v, std::string_view kind, std::string_view selection, std::string& answer,
                    Style style) {
    return renderStatus([&] {
        const std::vector<std::string> names = selectedNames(selection, kind);
        DocumentRef hold;
        const EntryIndex& entries = catalogueEntries(v, kind, hold);

        // The two HBA kinds differ only on input: `kind` still selects the names and the catalogue
        // document, while `item` supplies the element names written out. A DASHBA selection
        // therefore yields HBAList with HBA items.
        const bool hba = kind == "QSBHBA" || kind == "DASHBA";
        const std::string item = hba ? "HBA" : std::string(kind);
        const std::string list = item + "List";
        const bool media = style == Style::kFull && kind == "Media";

        std::string items;
        for (const std::string& name : names) {
            const Entry* e = match(entries, name);
            // An unknown name is skipped, but a known entry lacking a required field fails the
            // whole answer, including the items already built.
            if (!e) continue;
            items += '<';
            items += item;
            items += '>';
            appendElement(items, "Name", e->name);
            appendElement(items, "Description", requiredField(e->node, "Description"));
            if (media) {
                appendElement(items, "FamilyName", requiredField(e->node, "FamilyName"));
                appendElement(items, "FamilyDescription", requiredField(e->node, "FamilyDescription"));
            }
            items += "</";
            items += item;
            items += '>';
            // Checked after each item, so an oversized selection stops early instead of being
            // built to its end first.
            failPastSizeLimit(items);
        }
        answer = listAnswer(list, items);
    });
}

}  // namespace

void appendElement(std::string& out, std::string_view name, std::string_view text) {
    xml::appendWrittenElement(out, name, text);
}

std::string listAnswer(std::string_view list, std::string_view items) {
    std::string out;
    const std::size_t start = beginListAnswer(out, list);
    out += items;
    endListAnswer(out, list, start);
    return out;
}

// The returned offset is the length just after the opening tag. With an empty `out` and list
// OSList it is 15, the length of "<QORVA><OSList>".
std::size_t beginListAnswer(std::string& out, std::string_view list) {
    out += "<QORVA><";
    out += list;
    out += '>';
    return out.size();
}

void endListAnswer(std::string& out, std::string_view list, std::size_t itemsStart) {
    // An unchanged length means no item was appended, so the last character is still the opening
    // tag's ">". Overwriting it with "/" and adding ">" turns "<OSList>" into "<OSList/>". This
    // relies on nothing but items being appended since the list was begun.
    if (out.size() == itemsStart) {
        out.back() = '/';
        out += '>';
    } else {
        out += "</";
        out += list;
        out += '>';
    }
    out += "</QORVA>";
}

com::HRESULT GetComponentListXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view selection,
                                 std::string& answer) {
    if (kind == "OS") return GetOSListXml(v, selection, answer);
    return render(v, kind, selection, answer, Style::kFull);
}

com::HRESULT GetExpressComponentListXml(CoQorvaXmlValidator& v, std::string_view kind, std::string_view selection,
                                        std::string& answer) {
    // OS is not diverted here as it is in the full variant, so it gives one item per selected name
    // and needs a Description in the entry instead of Versions.
    return render(v, kind, selection, answer, Style::kExpress);
}

com::HRESULT GetOSListXml(CoQorvaXmlValidator& v, std::string_view selection, std::string& answer) {
    return renderStatus([&] {
        const std::vector<std::string> names = selectedNames(selection, "OS");
        DocumentRef hold;
        const EntryIndex& entries = catalogueEntries(v, "OS", hold);

        std::string items;
        for (const std::string& name : names) {
            const Entry* e = match(entries, name);
            if (!e) continue;
            // Kept in a named string because `rest` and `piece` are views into it. An entry
            // without Versions fails the call, while an empty Versions text simply adds no items.
            const std::string versions = requiredField(e->node, "Versions");
            std::string_view rest = versions;
            // One item per version; empty pieces (leading, trailing or doubled ";") are dropped.
            while (!rest.empty()) {
                const std::size_t cut = rest.find(';');
                const std::string_view piece = rest.substr(0, cut);
                // The last piece has no ";" after it, and npos + 1 would wrap to 0 and loop
                // forever, so the remainder is dropped whole. For ";10;;11" the pieces are empty,
                // "10", empty and "11", giving two items.
                rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
                if (piece.empty()) continue;
                items += "<OS>";
                appendElement(items, "Name", e->name);
                appendElement(items, "Description", piece);
                items += "</OS>";
                failPastSizeLimit(items);
            }
        }
        answer = listAnswer("OSList", items);
    });
}

com::HRESULT GetOSVersionListXml(const xml::Node& versionNode, std::string_view osList, std::string& answer) {
    return renderStatus([&] {
        xml::Document doc;
        if (!doc.loadXml(osList)) fail();
        // The tags are written out directly, so when no item is kept the result has an open and
        // close pair, not the self-closed element that the other renderers produce.
        std::string out = "<QORVA><OSList>";
        for (xml::Node list = doc.root().child("OSList"); list; list = list.nextElement("OSList")) {
            for (xml::Node os = list.child("OS"); os; os = os.nextElement("OS")) {
                const std::string description = need(os.child("Description")).text();
                // Tested inside the loop so that a null node is an error only once there is an OS
                // item to compare; a list without items still succeeds.
                if (!versionNode) fail();
                for (xml::Node ver = versionNode.child("Version"); ver; ver = ver.nextElement("Version")) {
                    // The comparison is exact, with no trimming or case folding, so "11" does not
                    // match "11 ".
                    if (ver.text() == description) {
                        out += os.xml();
                        // Stopping at the first match keeps an OS item from being copied twice
                        // when two Version children carry the same text.
                        break;
                    }
                }
            }
        }
        out += "</OSList></QORVA>";
        answer = std::move(out);
    });
}

}  // namespace qorva::catalogue
