#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunDrivers(const Args&) { return Fail("drivers: not available in this build yet"); }

}  // namespace vigilorix::cli
