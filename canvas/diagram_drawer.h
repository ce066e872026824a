// DiagramDrawer: draws a read and resolved DiagramModel with the drawing program (platform/
// drawing) and saves it under the model's output path. It attaches to the running drawing
// program or starts it, makes a drawing from the template, finds the stencil that the template
// opened, lays the objects out on the grid, drops one master per object, grows the page when
// the drawing passes the paper, sets margins, header and footer, writes each object's custom
// properties, glues one connector per connection and saves.
//
// One drawer serves one drawing call on one thread. The drawing it makes is closed after the
// save or an early stop; the stencil stays open in the drawing program for the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "canvas/diagram_model.h"
#include "platform/drawing/drawing.h"

namespace qorva::canvas {

// The largest number of horizontal or vertical levels a description may ask for.
inline constexpr std::int32_t kMaxLevels = 256;

class DiagramDrawer {
public:
    DiagramDrawer() = default;
    virtual ~DiagramDrawer();
    DiagramDrawer(const DiagramDrawer&) = delete;
    DiagramDrawer& operator=(const DiagramDrawer&) = delete;

    // 0 when every step ran and the drawing was saved, 1 when a step stopped the drawing.
    int DrawDiagram(DiagramModel& model);

    int OpenVisioDocument(DiagramModel& model);
    // Positions from the grid levels; the paper height is read from the drawing (0 without one).
    int LayoutObjects(DiagramModel& model);
    // The same with a given paper height P (inches). 1 when the numbers of levels lie outside
    // 1 to kMaxLevels (nothing is placed then).
    int LayoutObjects(DiagramModel& model, double paperHeight);
    // Warns of each object that the layout left outside the grid (twenty named, the rest
    // counted): such an object and its connections are left out of the drawing, so that nothing
    // stands off the page.
    void SayObjectsOutsideTheGrid(const DiagramModel& model);
    int PlaceObjects(DiagramModel& model);
    int SetShapeProperties(DiagramModel& model);
    // Glues one connector per connection between objects the layout placed; a connection from
    // or to an object outside the grid is left out.
    int ConnectObjects(DiagramModel& model);

    // 1 when `holder` received the running drawing program (or one just started), 0 otherwise.
    static int AttachOrStartVisio(std::shared_ptr<drawing::Application>& holder);
    // The text's length when every character is a digit or '.', -1 otherwise; 0 for empty text.
    static int NumericTextLength(std::string_view text);

    std::int32_t xStep = 1;
    std::int32_t yStep = 1;
    std::int32_t usedWidth = 0;
    std::int32_t usedHeight = 0;

    const std::shared_ptr<drawing::Document>& document() const { return document_; }
    const std::shared_ptr<const drawing::Stencil>& masters() const { return masters_; }
    // Why the last DrawDiagram failed (the grid, the template, the stencil, a master, a drop or the
    // save), for the call's refusal line.
    const std::string& lastError() const { return lastError_; }

private:
    // Closes the drawing (after the save or an early stop); the model's shapes go with it.
    void closeDocument(DiagramModel& model);

    std::shared_ptr<drawing::Application> application_;
    std::shared_ptr<drawing::Document> document_;
    drawing::Page* page_ = nullptr;
    std::shared_ptr<const drawing::Stencil> masters_;
    std::string lastError_;
};

}  // namespace qorva::canvas
