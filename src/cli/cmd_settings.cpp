#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunSettings(const Args&) { return Fail("settings: not available in this build yet"); }

}  // namespace vigilorix::cli
