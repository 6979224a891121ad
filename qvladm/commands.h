// The commands of qvladm over the store, after the arguments are checked.
// Win32: each command is one call of the store and what it prints.
#pragma once
#include <cstdint>

#include "qvladm/cli.h"
#include "qvladm/console.h"

namespace qvladm {

struct Context {
    const Invocation& invocation;
    ConsoleFace& face;
    std::int32_t now;
};

// Signs the administrator in as the Login dialog does when User Maintenance
// asks for it; kExitOk when granted, else the exit status (told already).
int SignIn(const Context& ctx);

// Runs the command; its exit status (anything wrong told already).
int RunCommand(const Context& ctx);

} // namespace qvladm
