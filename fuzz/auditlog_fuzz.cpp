// The audit trail's lines: any bytes read back as a log, and lines written
// from any texts read back as written.
#include <cstdint>

#include "audit/auditline.h"
#include "common.h"

using namespace qvlfuzz;

namespace {

// Valid UTF-8: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp, least;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0)
            n = 2, cp = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0)
            n = 3, cp = b & 0x0F, least = 0x800;
        else if ((b & 0xF8) == 0xF0)
            n = 4, cp = b & 0x07, least = 0x10000;
        else
            return false;
        if (s.size() - i < n) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        // A log of any bytes: every record found has a zoned time and an
        // event, and every line is either a record or counted as damaged.
        HeapBytes bytes(in.ConsumeRemainingBytesAsString(), false);
        const std::string_view log(bytes.chars(), bytes.size());
        const qvl::AuditLog read = qvl::ReadAuditLog(log);
        std::size_t lines = 0;
        for (char c : log) lines += c == '\n';
        QVL_REQUIRE(read.damaged.size() <= lines && read.records.size() <= lines);
        QVL_REQUIRE(read.records.size() + read.damaged.size() >= lines);
        QVL_REQUIRE(read.unfinished == (!log.empty() && log.back() != '\n'));
        for (const qvl::AuditRecord& r : read.records) {
            QVL_REQUIRE(!r.event.empty());
            qvl::AuditRecord again;
            QVL_REQUIRE(qvl::ParseAuditLine(r.line, again) && again.seconds == r.seconds);
        }
        return 0;
    }
    // A line from any texts: one line, read back with the same fields, its
    // texts clean UTF-8 whatever bytes they were given.
    const auto time = in.ConsumeIntegral<std::int32_t>();
    const auto event = static_cast<qvl::AuditEvent>(in.ConsumeIntegralInRange<int>(0, qvl::kAuditEventCount - 1));
    std::string texts[7];
    for (std::string& t : texts) t = in.ConsumeRandomLengthString(40);
    const qvl::AuditEntry entry{time, event, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]};
    const std::string line = qvl::FormatAuditLine(entry);
    QVL_REQUIRE(!line.empty() && line.find('\n') == line.size() - 1);
    qvl::AuditRecord r;
    QVL_REQUIRE(qvl::ParseAuditLine(std::string_view(line).substr(0, line.size() - 1), r));
    QVL_REQUIRE(r.seconds == time && r.event == qvl::AuditEventName(event));
    const std::string* back[7] = {&r.user, &r.operatorId, &r.outcome, &r.detail, &r.machine, &r.account, &r.program};
    for (int i = 0; i < 7; ++i) {
        // Valid UTF-8 comes back as it went in (control bytes escaped and read
        // back); anything else as valid UTF-8 all the same.
        QVL_REQUIRE(ValidUtf8(*back[i]));
        if (ValidUtf8(texts[i])) QVL_REQUIRE(*back[i] == texts[i]);
    }
    return 0;
}
