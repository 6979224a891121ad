// What `qvladm audit` shows of the audit trail: which lines a reader asked
// for, and the table for people. Pure code: reading the log, the local time
// and the console's code page are the caller's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/auditline.h"

namespace qvladm {

struct AuditFilter {
    std::optional<std::int64_t> since; // seconds since 1970: lines from then on
    std::optional<std::string> user;   // lines about this user ID or by it (A to Z in any case)
    std::optional<std::string> event;  // an event's name, or its group's

    bool Matches(const qvl::AuditRecord& record) const noexcept;
};

using AuditTime = std::string (*)(const qvl::AuditRecord& record); // the time as the table shows it
using AuditText = std::string (*)(std::string_view utf8);          // a field as the console shows it

std::string AuditTableHeader();
std::string AuditTableLine(const qvl::AuditRecord& record, AuditTime time, AuditText text);

} // namespace qvladm
