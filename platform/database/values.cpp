// The bound values of a statement and the reading of a lost connection: used by the layer and by
// the PostgreSQL road's own library alike, so they are part of what both link.
#include "platform/database/connection.h"

namespace qorva::db {

bool connectionLost(const Error& e) {
    return e.sqlState().rfind("08", 0) == 0 || e.sqlState().rfind("57P0", 0) == 0;
}

Param Param::smallInt(std::int16_t v) {
    Param p;
    p.kind = Kind::Short;
    p.integer = v;
    return p;
}
Param Param::integer32(std::int32_t v) {
    Param p;
    p.kind = Kind::Int;
    p.integer = v;
    return p;
}
Param Param::real(double v) {
    Param p;
    p.kind = Kind::Double;
    p.number = v;
    return p;
}
Param Param::string(std::string v) {
    Param p;
    p.kind = Kind::Text;
    p.text = std::move(v);
    return p;
}
Param Param::keyText(std::string v) {
    Param p = string(std::move(v));
    p.key = true;
    return p;
}
Param Param::longText(std::string v) {
    Param p;
    p.kind = Kind::LongText;
    p.text = std::move(v);
    return p;
}
Param Param::timestamp(const DateTime& v) {
    Param p;
    p.kind = Kind::DateTime;
    p.dateTime = v;
    return p;
}

}  // namespace qorva::db
