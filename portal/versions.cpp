/*
 * Trims blanks, reads versions as doubles and picks a field from the first fetched row, turning
 * unusable input into numbered errors.
 */
#include "portal/versions.h"

#include "platform/database/objects.h"
#include "portal/guard.h"

namespace qorva::portal {

std::string trimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    // Without this return, substr would throw on empty or all-blank text, as npos lies past its
    // end.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

double versionOf(const com::Variant& value) {
    const com::Variant& v = value.deref();
    if (v.type() == com::VT_NULL) raise(errors::kInvalidUseOfNull, "Invalid use of Null");
    double out = 0;
    // Empty text is no number (an empty variant counts 0).
    if ((v.type() == com::VT_BSTR && trimBlanks(v.text()).empty()) || !v.toDouble(out)) raise(errors::kTypeMismatch, "Type mismatch");
    return out;
}

// The checks run in this order so that row 0 is read only when it exists; the result is a
// reference, so rows must outlive its use.
const com::Variant& firstRowField(bool retrieved, const db::RowSet& rows, std::string_view column) {
    if (!retrieved) raise(db::kErrNotOpen, "The recordset is not open (Fields).");
    if (rows.rowCount() == 0) raise(db::kErrNoCurrentRecord, "There is no current record: BOF or EOF is true.");
    const auto index = rows.columnIndex(column);
    if (!index) raise(db::kErrNoSuchField, "Item cannot be found in the collection: " + std::string(column) + ".");
    return rows.row(0)[*index];
}

}  // namespace qorva::portal
