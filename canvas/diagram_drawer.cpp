#include "canvas/diagram_drawer.h"

#include <algorithm>
#include <cstdio>

#include "canvas/trace_text.h"
#include "common/log.h"
#include "common/numbers.h"
#include "platform/drawing/layout.h"
#include "platform/drawing/save.h"

namespace qorva::canvas {

namespace {

constexpr const char* kProductLine = "Qorva Planner version 4.1";
// How many connections to objects that do not exist, and how many objects outside the grid, are
// named one by one; the rest are counted.
constexpr int kNamedMissingEnds = 20;
constexpr int kNamedOutsideGrid = 20;
// The footer note stands in the bottom margin, its baseline this far above the page's edge.
constexpr double kFooterMargin = 0.25;
// The footer note's line, and a gap above it.
constexpr double kFooterLine = 0.12;
// Where a drawing moved down onto the page has its top edge: below the header's line (its
// baseline 0.6 inch down), as far below the page's top as a grown page leaves its top shape.
constexpr double kTopRoom = 0.75;
constexpr const char* kFooterNote =
    "NOTE: LAN and SAN configurations represent logical systems and may not reflect the actual physical connections";

std::string withoutSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Keeps a drawing that fits the paper on it. The layout centres the drawing by the heights of its
// bands, and a band counts the height a column group kept from an earlier band even where the
// group holds nothing in it; so a drawing whose shapes fill less than the paper can be counted as
// tall as the paper, and its top row then stands above the page. Such a drawing moves down until
// its top stands kTopRoom below the page's top edge. False when a shape lies off the page in a
// way moving down cannot mend (beside it, or the drawing would then reach into `bottomRoom` above
// the bottom edge): the page must grow. A drawing on the page is left as it is.
bool keepDrawingOnPage(drawing::Page& page, double bottomRoom) {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool any = false;
    for (const auto& s : page.shapes()) {
        if (s->isConnector()) continue;
        const double l = s->pinX() - s->width() / 2, r = s->pinX() + s->width() / 2;
        const double b = s->pinY() - s->height() / 2, t = s->pinY() + s->height() / 2;
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        bottom = any ? std::min(bottom, b) : b;
        top = any ? std::max(top, t) : t;
        any = true;
    }
    if (!any || (left >= 0 && right <= page.width() && bottom >= 0 && top <= page.height())) return true;
    if (left < 0 || right > page.width() || bottom < 0) return false;
    const double down = top - (page.height() - kTopRoom);
    if (bottom - down < bottomRoom) return false;
    for (const auto& s : page.shapes()) s->moveBy(0, -down);
    return true;
}

}  // namespace

DiagramDrawer::~DiagramDrawer() {
    if (application_ && document_) application_->close(document_);
}

int DiagramDrawer::AttachOrStartVisio(std::shared_ptr<drawing::Application>& holder) {
    holder = drawing::Application::running();
    if (!holder) holder = drawing::Application::start();
    return holder ? 1 : 0;
}

int DiagramDrawer::NumericTextLength(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return -1;
    return static_cast<int>(text.size());
}

void DiagramDrawer::closeDocument(DiagramModel& model) {
    for (DiagramObject& o : model.objects) o.shape = nullptr;
    if (application_ && document_) application_->close(document_);
    document_.reset();
    page_ = nullptr;
}

int DiagramDrawer::DrawDiagram(DiagramModel& model) {
    const DiagramDocumentInfo& info = model.documentInfo;
    // A grid that the layout cannot hold is refused before anything is drawn.
    if (info.horizontalLevels < 1 || info.horizontalLevels > kMaxLevels || info.verticalLevels < 1 ||
        info.verticalLevels > kMaxLevels) {
        lastError_ = "the description's grid of " + std::to_string(info.horizontalLevels) + " by " +
                     std::to_string(info.verticalLevels) + " levels is outside 1 to " + std::to_string(kMaxLevels);
        return 1;
    }
    if (OpenVisioDocument(model) != 0) {
        closeDocument(model);
        return 1;
    }
    LayoutObjects(model);
    SayObjectsOutsideTheGrid(model);
    if (PlaceObjects(model) != 0) {
        closeDocument(model);
        return 1;
    }
    SetShapeProperties(model);
    setTraceText("Assign Properties");
    ConnectObjects(model);
    setTraceText("Connect Objects was successful");
    const bool saved = drawing::saveAs(*document_, model.outputPath, &lastError_);
    if (!saved) lastError_ = "the drawing was not saved: " + lastError_;
    closeDocument(model);
    return saved ? 0 : 1;
}

int DiagramDrawer::OpenVisioDocument(DiagramModel& model) {
    setTraceText("About to open visio");
    if (AttachOrStartVisio(application_) != 1) {
        lastError_ = "the drawing layer could not be started";
        return 1;
    }
    document_ = application_->addDocument(model.documentInfo.templateFilePath, &lastError_);
    if (document_) {
        document_->setSnap(1);
        setTraceText("Template Added successfully");
    } else {
        setTraceText("Adding Template failed miserably");
    }
    page_ = document_ ? &document_->page() : nullptr;
    // The stencil is looked up among the open documents, not opened: the template opens it.
    masters_ = application_->findStencil(model.documentInfo.stencilFilePath);
    setTraceText(masters_ ? "Stencil obtained successfully" : "Stencil siglila...");
    if (document_ && !masters_)
        lastError_ = "the stencil " + model.documentInfo.stencilFilePath + " is not among the template's documents";
    return masters_ ? 0 : 1;
}

void DiagramDrawer::SayObjectsOutsideTheGrid(const DiagramModel& model) {
    const DiagramDocumentInfo& info = model.documentInfo;
    int outside = 0;
    for (const DiagramObject& o : model.objects) {
        if (o.placed) continue;
        if (++outside <= kNamedOutsideGrid)
            log::warning("QorvaCanvas", "the object " + o.name + " (" + o.objectTypeName + ") at horizontal level " +
                                            std::to_string(o.horizontalLevel) + ", vertical level " +
                                            std::to_string(o.verticalLevel) + " lies outside the grid of " +
                                            std::to_string(info.horizontalLevels) + " by " +
                                            std::to_string(info.verticalLevels) +
                                            " levels: it is left out of the drawing, with its connections");
    }
    if (outside > kNamedOutsideGrid)
        log::warning("QorvaCanvas", std::to_string(outside - kNamedOutsideGrid) +
                                        " more objects outside the grid are left out of the drawing, with their connections");
}

int DiagramDrawer::PlaceObjects(DiagramModel& model) {
    int status = 1;
    for (DiagramObject& o : model.objects) {
        if (o.masterName.empty() || !o.placed) continue;
        const drawing::Master* master = masters_ ? masters_->find(o.masterName) : nullptr;
        status = master ? 0 : 1;
        if (!master) {
            lastError_ = "the stencil has no master " + o.masterName + " for the object " + o.name;
            break;
        }
        // A shape in the first column stands a quarter inch further left, closer to the margin.
        const double x = o.x == 1.0f ? 0.75 : static_cast<double>(o.x);
        o.shape = page_ ? page_->drop(*master, x, static_cast<double>(o.y)) : nullptr;
        status = o.shape ? 0 : 1;
        if (!o.shape) {
            lastError_ = "the object " + o.name + " could not be placed on the page";
            break;
        }
    }

    const double paperWidth = document_ ? document_->paperWidth() : 0.0;
    const double paperHeight = document_ ? document_->paperHeight() : 0.0;
    usedWidth += xStep;
    usedHeight += yStep;
    // The lowest shapes and their texts stand above the footer note, however tall the drawing:
    // the note never prints over the last row.
    const double bottomRoom = kFooterMargin + kFooterLine + drawing::labelDepthLimit();
    if (usedWidth >= static_cast<std::int32_t>(paperWidth) || usedHeight >= static_cast<std::int32_t>(paperHeight) ||
        (page_ && !keepDrawingOnPage(*page_, bottomRoom))) {
        // The drawing passes the paper: the page takes the drawing's size, at least the paper's,
        // and half an inch more where the drawing already fills it. A failed drop stays a
        // failure: the growth of the page does not make a partial drawing a success.
        if (page_) {
            page_->fitToDrawing(bottomRoom);
            const double h = page_->height();
            page_->setHeight(h < paperHeight ? paperHeight : h + 0.5);
            const double w = page_->width();
            page_->setWidth(w < paperWidth ? paperWidth : w + 0.5);
        } else {
            status = 1;
        }
    }

    if (document_) {
        drawing::PageSetup& setup = document_->setup();
        setup.leftMargin = setup.rightMargin = setup.topMargin = setup.bottomMargin = 0.25;
        setup.headerMargin = 0.5;
        setup.header[0] = kProductLine;
        setup.header[2] = "&D";
        setup.footerMargin = kFooterMargin;
        setup.footer[1] = kFooterNote;
    }
    if (status != 0 && lastError_.empty()) lastError_ = "the description places no object on the page";
    return status == 0 ? 0 : 1;
}

int DiagramDrawer::SetShapeProperties(DiagramModel& model) {
    for (DiagramObject& o : model.objects) {
        drawing::Shape* shape = o.shape;
        if (!shape) continue;
        // Empty the custom-property section that the master may have brought.
        for (int count = shape->rowCount(); count != 0;) {
            for (int row = 0; row < count; ++row) shape->deleteRow(row);
            const int left = shape->rowCount();
            if (left == count) break;
            count = left;
        }
        shape->reserveRows(static_cast<std::size_t>(shape->rowCount()) + o.properties.size());
        for (const DiagramProperty& p : o.properties) {
            // A row that cannot be added (a name already used, or empty) gets no cells, so no
            // other row is overwritten.
            const auto row = shape->addRow(withoutSpaces(p.name));
            if (!row) continue;
            shape->setLabelFormula(*row, drawing::quoteFormulaText(p.name));
            if (NumericTextLength(p.value) >= 1)
                shape->setValueFormula(*row, formatInt(readInt(p.value)));
            else
                shape->setValueFormula(*row, drawing::quoteFormulaText(p.value));
        }
        shape->setTextWidthFormula("(Width * 5)/4");
    }
    return 0;
}

int DiagramDrawer::ConnectObjects(DiagramModel& model) {
    // A connection to an object the description does not hold is left out; the drawing would
    // otherwise show fewer lines than the solution has without saying so.
    int missingEnds = 0;
    for (DiagramObject& source : model.objects) {
        // An object outside the grid is left out with its connections (said by the layout's
        // step): a connector has no place on the page to end there.
        if (!source.placed) continue;
        for (const DiagramConnection& c : source.connections) {
            DiagramObject* destination = model.FindObjectByName(c.destination);
            if (destination && !destination->placed) continue;
            if (!destination) {
                if (++missingEnds <= kNamedMissingEnds)
                    log::warning("QorvaCanvas", c.destination.empty()
                                                    ? "a connection from " + source.name + " names no object: it is left out"
                                                    : "the connection from " + source.name + " to " + c.destination +
                                                          " is left out: the description has no object " + c.destination);
                continue;
            }
            const drawing::Master* master = masters_ ? masters_->find(c.connectorMaster) : nullptr;
            if (!master || master->kind != drawing::MasterKind::Connector) continue;
            drawing::Shape* connector = page_ ? page_->drop(*master, 0, 0) : nullptr;
            if (!connector) continue;
            // An end at an object without a shape stays where the connector was dropped.
            if (source.shape) connector->glueBegin(*source.shape, drawing::Shape::Side::Right);
            if (destination->shape) connector->glueEnd(*destination->shape, drawing::Shape::Side::Left);
            connector->route();
            const auto row = connector->addRow(withoutSpaces(c.description));
            if (!row) continue;
            connector->setLabelFormula(*row, drawing::quoteFormulaText("Name"));
            connector->setValueFormula(*row, drawing::quoteFormulaText(c.description));
        }
    }
    if (missingEnds > kNamedMissingEnds)
        log::warning("QorvaCanvas", std::to_string(missingEnds - kNamedMissingEnds) +
                                        " more connections to objects that do not exist are left out");
    return 0;
}

}  // namespace qorva::canvas
