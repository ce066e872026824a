// The ISV element of a solution's QORVA element.
#include "planner/engine/planner.h"
#include "planner/common/append.h"

namespace qorva::planner {

void IsvRecord::WriteIsvElement(xml::Node qorva) const {
    // Only a direct child counts; an existing element keeps its place and its attributes.
    FindOrAppendElement(qorva, "ISV").setText(IsvName);
}

}  // namespace qorva::planner
