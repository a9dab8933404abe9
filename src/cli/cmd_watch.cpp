#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunWatch(const Args&) { return Fail("watch: not available in this build yet"); }

}  // namespace vigilorix::cli
