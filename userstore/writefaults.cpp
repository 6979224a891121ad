#include "userstore/writefaults.h"

#include <charconv>

namespace qvl {
namespace {

// A whole decimal number and nothing else.
bool Number(std::string_view text, std::uint64_t& value) noexcept {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

void WriteFaults::FailRecordsAfter(int n) noexcept {
    Off();
    if (n < 0) return;
    mode_ = Mode::FailRecords;
    recordsLeft_ = static_cast<std::uint64_t>(n);
}

void WriteFaults::CutPowerAt(std::uint64_t call, std::uint64_t keep) noexcept {
    Off();
    mode_ = Mode::CutPower;
    cutCall_ = call;
    cutKeep_ = keep;
}

CallFate WriteFaults::OnWrite(std::uint64_t bytes, std::size_t records) noexcept {
    const std::uint64_t call = calls_++;
    switch (mode_) {
    case Mode::FailRecords: {
        if (records == 0) break;
        const std::uint64_t allowed = records < recordsLeft_ ? records : recordsLeft_;
        recordsLeft_ -= allowed;
        if (allowed == records) break;
        return {bytes / records * allowed, CallFate::Then::Fail};
    }
    case Mode::CutPower:
        if (call < cutCall_) break;
        if (call > cutCall_) return {0, CallFate::Then::Fail}; // the power is gone already
        return {cutKeep_ < bytes ? cutKeep_ : bytes, CallFate::Then::PowerCut};
    case Mode::Off: break;
    }
    return {bytes, CallFate::Then::Go};
}

bool ParseWriteFaults(std::string_view text, WriteFaults& faults) noexcept {
    std::uint64_t a = 0, b = 0;
    if (text == "off") {
        faults.Off();
        return true;
    }
    if (text.substr(0, 8) == "records:") {
        if (!Number(text.substr(8), a) || a > 0x7FFFFFFF) return false;
        faults.FailRecordsAfter(static_cast<int>(a));
        return true;
    }
    if (text.substr(0, 4) == "cut:") {
        const std::string_view rest = text.substr(4);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos || !Number(rest.substr(0, colon), a) || !Number(rest.substr(colon + 1), b))
            return false;
        faults.CutPowerAt(a, b);
        return true;
    }
    return false;
}

std::string TraceLine(const TracedCall& call) {
    return call.what + ' ' + call.file + ' ' + std::to_string(call.offset) + ' ' + std::to_string(call.bytes) + '\n';
}

bool ParseTraceLine(std::string_view line, TracedCall& call) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view parts[4];
    for (std::string_view& part : parts) {
        const std::size_t blank = line.find(' ');
        part = line.substr(0, blank);
        line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
        if (part.empty()) return false;
    }
    if (!line.empty() || !Number(parts[2], call.offset) || !Number(parts[3], call.bytes)) return false;
    call.what = std::string(parts[0]);
    call.file = std::string(parts[1]);
    return true;
}

} // namespace qvl
