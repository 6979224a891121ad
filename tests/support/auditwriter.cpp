// Test helper: one process appending lines to an audit log through the
// library's own trail, as every program on every machine sharing a user file
// does: each line while it holds the user file, as the library writes it.
// Usage: auditwriter GATE USERFILE LOG NAME COUNT
// Writes COUNT lines for user NAME, detail "NAME:SEQ" padded to about 600
// bytes, each line one event. Exit code: 0 when every line was written, 1
// when one was not, 2 for bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audit/auditlog.h"
#include "support/processes.h"
#include "userstore/fileface.h"
#include "userstore/userfile.h"

int main(int argc, char** argv) {
    if (argc != 6 || std::strlen(argv[2]) > qvl::kMaxUserFilePath) return 2;
    qvl::Policy policy;
    if (std::strlen(argv[3]) > qvl::kMaxAuditLogPath) return 2;
    std::strcpy(policy.auditLog, argv[3]);
    const std::string name = argv[4];
    const int count = std::atoi(argv[5]);
    qvl::AuditTrail trail(policy);
    qvltest::WaitAtGate(argv[1]);
    for (int seq = 0; seq < count; ++seq) {
        // Long lines, so that writes that were not whole would show.
        const std::string detail = name + ":" + std::to_string(seq) + ":" + std::string(560, 'x');
        qvl::UserFile held(argv[2], qvl::SilentFace());
        if (held.Open(qvl::FileAccess::ReadWrite).Failed()) {
            std::printf("line %d: the user file could not be had\n", seq);
            return 1;
        }
        const auto result =
            trail.Record(qvl::AuditEvent::SigninFailed, 1719835200 + seq, name, "", "wrong_password", detail);
        held.Close();
        if (result.outcome != qvl::AuditTrail::Outcome::Written) {
            std::printf("line %d not written: error %lu\n", seq, result.error);
            return 1;
        }
    }
    std::printf("wrote %d\n", count);
    return 0;
}
