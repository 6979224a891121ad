#include "qvladm/auditcmd.h"

#include <windows.h>

#include <string>
#include <vector>

#include "qvladm/auditview.h"
#include "qvladm/render.h"
#include "userstore/clock.h"
#include "userstore/codepage.h"
#include "userstore/handles.h"

namespace qvladm {
namespace {

// --since in seconds since 1970: a time without its zone is this machine's
// local time, with the daylight-saving rule of its own date.
bool SinceSeconds(const qvl::IsoTime& since, std::int64_t& seconds) {
    if (since.zoned) {
        seconds = qvl::ZonedSeconds(since);
        return true;
    }
    SYSTEMTIME local{}, utc{};
    local.wYear = static_cast<WORD>(since.civil.year);
    local.wMonth = static_cast<WORD>(since.civil.month);
    local.wDay = static_cast<WORD>(since.civil.day);
    local.wHour = static_cast<WORD>(since.civil.hour);
    local.wMinute = static_cast<WORD>(since.civil.minute);
    local.wSecond = static_cast<WORD>(since.civil.second);
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return false;
    seconds = qvl::CivilSeconds({utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, 0});
    return true;
}

// The time as the account table shows times: local, as the window does.
std::string TableTime(const qvl::AuditRecord& r) {
    if (r.seconds >= 0 && r.seconds <= 0x7FFFFFFF) {
        std::string text = qvl::FormatTime(static_cast<std::int32_t>(r.seconds));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) return text;
    }
    return Printable(r.time);
}

std::string ConsoleText(std::string_view utf8) { return Printable(qvl::Utf8ToAnsi(utf8)); }

} // namespace

int ShowAuditTrail(const Context& ctx, const char* logPath) {
    const Invocation& inv = ctx.invocation;
    if (!logPath || !logPath[0]) {
        PrintError("no audit trail is kept here: AuditLog is not set in section [Quorvel] of QVL32.INI");
        return kExitUsage;
    }
    AuditFilter filter{std::nullopt, inv.auditUser, inv.eventFilter};
    if (inv.since) {
        std::int64_t seconds = 0;
        if (!SinceSeconds(*inv.since, seconds)) {
            PrintError("--since: that time cannot be had in this machine's time zone");
            return kExitUsage;
        }
        filter.since = seconds;
    }

    // Shared with everyone: appenders go on writing while the trail is read.
    const qvl::UniqueFile file(CreateFileA(logPath, GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        PrintError("cannot read the audit log " + QuotedPath(logPath) + ": " + SystemMessage(error) + " (error " +
                   std::to_string(error) + ")");
        return kExitFileError;
    }
    const bool json = inv.format == ListFormat::Json;
    if (json) SetOutputText(OutputText::Utf8); // the lines as they are stored
    bool ok = json || PrintOut(AuditTableHeader());
    qvl::AuditLogReader reader;
    const auto show = [&](qvl::AuditRecord&& r) {
        if (!ok || !filter.Matches(r)) return;
        ok = PrintOut(json ? r.line + "\n" : AuditTableLine(r, TableTime, ConsoleText));
    };
    std::vector<char> block(1 << 20);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) {
            const DWORD error = GetLastError();
            PrintError("cannot read the audit log " + QuotedPath(logPath) + ": " + SystemMessage(error));
            return kExitFileError;
        }
        if (n == 0) break;
        reader.Feed(std::string_view(block.data(), n), show);
    }
    if (!ok) return kExitFileError;
    const std::vector<std::size_t>& damaged = reader.Damaged();
    if (damaged.empty()) return kExitOk;
    PrintError(std::to_string(damaged.size()) + (damaged.size() == 1 ? " line" : " lines") + " of the audit log " +
               (damaged.size() == 1 ? "is" : "are") + " not a whole audit line; the first is line " +
               std::to_string(damaged.front()));
    return kExitProblems;
}

} // namespace qvladm
