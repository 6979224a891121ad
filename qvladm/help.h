// What `qvladm help` and `qvladm COMMAND --help` print. Pure code.
#pragma once
#include <string>

#include "qvladm/cli.h"

namespace qvladm {

// The whole program's text for None, ending with the exit statuses; else the
// command's usage and its own options only.
std::string HelpText(Command topic);

// The two lines after a usage error on standard error.
std::string UsageHint(Command command);

} // namespace qvladm
