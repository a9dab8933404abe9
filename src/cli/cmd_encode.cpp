#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunEncode(const Args&) { return Fail("encode: not available in this build yet"); }

}  // namespace vigilorix::cli
