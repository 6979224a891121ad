// qvladm: administer and check a user file from the command line, through
// the library's own store code, with no window ever shown.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "policy/inifile.h"
#include "qvladm/cli.h"
#include "qvladm/commands.h"
#include "qvladm/console.h"
#include "qvladm/help.h"
#include "qvladm/render.h"
#include "qvl_version.h"
#include "userstore/clock.h"
#include "userstore/process.h"
#include "userstore/userfile.h"
#include "userstore/userpath.h"

namespace {

// The version of the library whose code this program is built from, as the
// library's QvlVersion says it.
constexpr char kVersionLine[] = "qvladm " QVL_VERSION_TEXT "\n";

bool LooksOnly(qvladm::Command c) {
    return c == qvladm::Command::List || c == qvladm::Command::Show || c == qvladm::Command::Check ||
           c == qvladm::Command::Audit || c == qvladm::Command::Test;
}

int Run(int argc, char** argv) {
    using namespace qvladm;
    SetC1Controls(AnsiC1Controls());
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Parsed parsed = ParseArguments(args);
    if (!parsed.ok) {
        PrintError(parsed.error);
        std::fputs(UsageHint(parsed.invocation.command).c_str(), stderr);
        return kExitUsage;
    }
    Invocation inv = parsed.invocation;
    if (inv.help || inv.version)
        return PrintOut(inv.help ? HelpText(inv.helpTopic) : kVersionLine) && FlushOut() ? kExitOk : kExitFileError;
    SetQuiet(inv.quiet);

    ConsoleFace face;
    if (inv.file) {
        if (!qvl::SetUserFilePath(inv.file->c_str())) {
            PrintError("--file: a path has at most " + std::to_string(qvl::kMaxUserFilePath) + " characters");
            return kExitUsage;
        }
    } else {
        qvl::ResolveUserFilePath();
    }
    // Settings that are not used are said before anything else; check counts
    // them among its problems instead. ProtectPasswords among them is the
    // machine's setting, whichever file is named.
    qvl::LoadProcessPolicy();
    if (inv.command != Command::Check) {
        const qvl::PolicyLoad& policy = qvl::ProcessPolicyLoad();
        for (std::size_t i = 0; i < policy.noteCount; ++i) PrintError(qvl::NoteText(policy.notes[i]));
    }

    if (const int status = InDialogCase(inv); status != kExitOk) return status;
    if (inv.fromPath) {
        if (const int status = LoadAccountList(inv); status != kExitOk) return status;
    }
    Context ctx{inv, face, qvl::NowTime(), {}};
    if (inv.SignsIn()) {
        if (const int status = SignIn(ctx); status != kExitOk) return status;
    }
    int status = RunCommand(ctx);
    // Output that could not be written is the failure of a command that only
    // looks; a change is made by then, and its status says so.
    if (!FlushOut() && LooksOnly(inv.command) && status <= kExitProblems) {
        PrintError("cannot write the output");
        status = kExitFileError;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A drive that is not ready, or a crash, must end in an exit status,
    // never in a system dialog that waits for somebody to answer it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        qvladm::PrintError("out of memory; nothing was changed");
    } catch (const std::exception& e) {
        qvladm::PrintError(e.what());
    }
    return qvladm::kExitFileError;
}
