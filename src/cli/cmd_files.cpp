#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunFiles(const Args&) { return Fail("files: not available in this build yet"); }

}  // namespace vigilorix::cli
