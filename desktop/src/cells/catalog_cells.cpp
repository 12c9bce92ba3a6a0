/*
 * Makes fresh cells in SharedCells' field order: null for now_playing, then two empty strings.
 */
#include "cells/catalog_cells.h"

namespace vl {

SharedCells new_catalog_state() {
  return SharedCells{
      std::make_shared<Cell<nlohmann::json>>(nullptr),
      std::make_shared<Cell<std::string>>(""),
      std::make_shared<Cell<std::string>>(""),
  };
}

}  // namespace vl
