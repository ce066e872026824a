// The one entry point of the PostgreSQL road's library (libQorvaPostgres.so): the layer finds it by
// name after loading the library, so it alone is exported.
#include "platform/database/road.h"

extern "C" __attribute__((visibility("default"))) qorva::db::Road* QorvaOpenPostgresRoad(
    const std::string& connectionText, const qorva::db::ConnectionAttributes& attributes,
    std::int64_t statementTimeoutMs) {
    static_assert(std::is_same_v<decltype(&QorvaOpenPostgresRoad), qorva::db::OpenPostgresRoadFn>);
    return qorva::db::openPostgresRoad(connectionText, attributes, std::chrono::milliseconds(statementTimeoutMs))
        .release();
}
