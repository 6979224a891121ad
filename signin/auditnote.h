// What the library's windows tell a person of the audit trail: an operation
// the policy refused for want of its line, or, once in a process, a line that
// could not be written.
#pragma once
#include <windows.h>

#include "audit/auditlog.h"
#include "userstore/storeresult.h"

namespace qvl {

// After an operation: a refusal for want of its line (`refused`: it ended
// NotLogged) as an error box owned by `owner` (true then); otherwise, when
// this was the first line the process could not write, a notice saying so,
// and false.
bool TellAudit(HWND owner, bool refused, const AuditTrail::Result& line) noexcept;

} // namespace qvl
