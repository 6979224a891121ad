#include "audit/auditlog.h"

#include <windows.h>

#include "policy/inifile.h"
#include "userstore/clock.h"
#include "userstore/codepage.h"
#include "userstore/handles.h"

namespace qvl {

AuditWrite AppendAuditLine(const char* path, std::string_view line) noexcept {
    if (!path || !path[0]) return {false, ERROR_INVALID_NAME};
    if (line.size() > 0xFFFFFFFFu) return {false, ERROR_INVALID_PARAMETER};
    UniqueFile file(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {false, GetLastError()};
    DWORD written = 0;
    if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return {false, GetLastError()};
    return {written == line.size(), 0};
}

AuditSource CurrentAuditSource() {
    AuditSource source;
    wchar_t machine[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(machine, &n)) source.machine = WideToUtf8({machine, n});
    wchar_t account[257]; // UNLEN + 1
    n = 257;
    if (GetUserNameW(account, &n) && n > 0) source.account = WideToUtf8({account, n - 1}); // n counts the terminator
    wchar_t program[MAX_PATH];
    const DWORD len = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (len > 0 && len < MAX_PATH) {
        std::wstring_view name(program, len);
        if (const std::size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
            name.remove_prefix(slash + 1);
        source.program = WideToUtf8(name);
    }
    return source;
}

AuditTrail::Result AuditTrail::Record(AuditEvent event, std::int32_t time, std::string_view user,
                                      std::string_view operatorId, std::string_view outcome,
                                      std::string_view detail) noexcept {
    return RecordEach(event, time, std::span<const std::string_view>(&user, 1), operatorId, outcome, detail);
}

AuditTrail::Result AuditTrail::RecordEach(AuditEvent event, std::int32_t time, std::span<const std::string_view> users,
                                          std::string_view operatorId, std::string_view outcome,
                                          std::string_view detail) noexcept {
    if (!policy_.Audited()) return {Outcome::NotKept, false, 0};
    AuditWrite appended{false, ERROR_INVALID_NAME}; // no usable path: nothing can be written
    try {
        if (policy_.auditLog[0]) {
            const AuditSource source = CurrentAuditSource();
            const std::string op = AnsiToUtf8(operatorId), d = AnsiToUtf8(detail);
            std::string lines;
            for (std::string_view user : users) {
                const std::string u = AnsiToUtf8(user);
                lines +=
                    FormatAuditLine({time, event, u, op, outcome, d, source.machine, source.account, source.program});
            }
            appended = AppendAuditLine(policy_.auditLog, lines);
        }
    } catch (...) { // out of memory: the line is missed like any other
        appended = {false, ERROR_NOT_ENOUGH_MEMORY};
    }
    if (appended.written) return {Outcome::Written, false, 0};
    const bool first = !noted_.exchange(true);
    return {policy_.auditRequired ? Outcome::Refused : Outcome::Missed, first && !policy_.auditRequired,
            appended.error};
}

AuditTrail& ProcessTrail() noexcept {
    static AuditTrail trail(ProcessPolicy());
    return trail;
}

bool AuditedChange::BeforeChange() noexcept {
    line_ = users_.empty() ? trail_.Record(event_, NowTime(), user_, operator_, "ok", detail_)
                           : trail_.RecordEach(event_, NowTime(), users_, operator_, "ok", detail_);
    return line_.outcome != AuditTrail::Outcome::Refused;
}

bool AuditedSignIn::Record(AuditEvent event, const char* user, const char* outcome, const char* detail) noexcept {
    // The keys an application asks for are its own texts, of any length: a
    // line keeps their first 255 bytes.
    std::string_view d = detail ? std::string_view(detail) : std::string_view();
    if (d.size() > kMaxAuditLogPath) d = d.substr(0, kMaxAuditLogPath);
    const AuditTrail::Result r = trail_.Record(event, NowTime(), user ? user : "", "", outcome, d);
    const bool note = line_.noteNow || r.noteNow; // the first missed line, whichever of them it was
    line_ = r;
    line_.noteNow = note;
    return r.outcome != AuditTrail::Outcome::Refused;
}

bool AuditedSignIn::Witness(const SignInNote& note) noexcept {
    switch (note.event) {
    case SignInEvent::Granted: return Record(AuditEvent::SigninGranted, note.userId, "ok", nullptr);
    case SignInEvent::ChangeDue: return Record(AuditEvent::SigninGranted, note.userId, "change_due", nullptr);
    case SignInEvent::WrongPassword: return Record(AuditEvent::SigninFailed, note.userId, "wrong_password", nullptr);
    case SignInEvent::LockedNow:
        return Record(AuditEvent::SigninFailed, note.userId, "wrong_password", nullptr) &&
               Record(AuditEvent::SigninLocked, note.userId, "locked", nullptr);
    case SignInEvent::UnknownUser: return Record(AuditEvent::SigninFailed, nullptr, "no_such_user", nullptr);
    case SignInEvent::KeysMissing: return Record(AuditEvent::SigninKeysMissing, note.userId, "refused", note.detail);
    case SignInEvent::Locked: return Record(AuditEvent::SigninLocked, note.userId, "refused", nullptr);
    case SignInEvent::Disabled: return Record(AuditEvent::SigninFailed, note.userId, "disabled", nullptr);
    case SignInEvent::PasswordChanged: return Record(AuditEvent::PasswordChanged, note.userId, "ok", nullptr);
    case SignInEvent::PasswordRefused:
        return Record(AuditEvent::PasswordRefused, note.userId, note.detail ? note.detail : "refused", nullptr);
    }
    return true;
}

} // namespace qvl
