// The commands of qvladm over the store, after the arguments are checked.
// Win32: each command is one call of the store and what it prints.
#pragma once
#include <cstdint>
#include <string>

#include "qvladm/cli.h"
#include "qvladm/console.h"

namespace qvladm {

struct Context {
    const Invocation& invocation;
    ConsoleFace& face;
    std::int32_t now;
    std::string operatorId; // who signed in; every change tests that account's right again
};

// Reads the user IDs of --from FILE into inv.userIds, before anyone signs in;
// kExitOk, or the exit status (told already) of a file that cannot be read
// or holds a wrong line.
int LoadAccountList(Invocation& inv);

// The user IDs and keys the command stores, as the dialogs' upper-case fields
// would give them in the ANSI code page (é as É); kExitOk, or kExitUsage
// (told) for one that no dialog could give.
int InDialogCase(Invocation& inv);

// Signs the administrator in as the Login dialog does when User Maintenance
// asks for it; kExitOk when granted (ctx.operatorId then names the account),
// else the exit status (told already).
int SignIn(Context& ctx);

// Runs the command; its exit status (anything wrong told already).
int RunCommand(const Context& ctx);

} // namespace qvladm
