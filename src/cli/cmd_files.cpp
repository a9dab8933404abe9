#include <cstdio>

#include "cli/cli_common.h"
#include "control/catalogue.h"

namespace vigilorix::cli {

int RunFiles(const Args& args) {
  if (!args.empty()) return UsageError("usage: files");
  Environment env = LoadEnvironment();
  if (!env.registry->ok()) return Fail("files: the settings store " + env.registry->path() + " cannot be used");
  control::Catalogue catalogue(*env.registry);
  for (const std::string& path : catalogue.ListCatalogueEntries()) std::printf("%s\n", path.c_str());
  return kExitOk;
}

}  // namespace vigilorix::cli
