#include "cli/cli_common.h"

namespace vigilorix::cli {

int RunThumbnail(const Args&) { return Fail("thumbnail: not available in this build yet"); }

}  // namespace vigilorix::cli
