#include "platform/database/odbc_road.h"

namespace qorva::db {

std::unique_ptr<Road> openPostgresRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                       std::chrono::milliseconds statementTimeout) {
    return openOdbcRoad(connectionText, attributes, statementTimeout);
}

}  // namespace qorva::db
