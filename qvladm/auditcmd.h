// qvladm audit: the lines of the audit trail that a reader asks for. Win32.
#pragma once
#include "qvladm/commands.h"

namespace qvladm {

// Reads the trail at logPath as it stands (appenders may go on meanwhile) and
// prints the lines the invocation's filters let through; the exit status.
int ShowAuditTrail(const Context& ctx, const char* logPath);

} // namespace qvladm
