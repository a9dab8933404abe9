#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunSchedule(const Args&) { return Fail("schedule: not available in this build yet"); }

}  // namespace vigilorix::cli
