// The road of both databases through their ODBC drivers, while the roads of their own client
// libraries are being built.
#pragma once

#include "platform/database/road.h"

namespace qorva::db {

std::unique_ptr<Road> openOdbcRoad(const std::string& connectionText, const ConnectionAttributes& attributes,
                                   std::chrono::milliseconds statementTimeout);

}  // namespace qorva::db
