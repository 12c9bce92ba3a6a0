#pragma once
#include <string>

#include "cells/catalog_cells.h"
#include "vl/result.h"

namespace vl::catalog {

// Starts the loopback catalogue server and its six workers; answers the
// catalogue base. standalone: "127.0.0.1:47682" under "/dev"; otherwise a port
// the system picks under "/" and a fresh UUID.
Result<std::string> start_catalog_server(SharedCells cells, bool standalone);

}  // namespace vl::catalog
