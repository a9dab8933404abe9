#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunImage(const Args&) { return Fail("image: not available in this build yet"); }

}  // namespace vigilorix::cli
