// qvladm.exe run as a child process, the way a script runs it, for the tests
// of qvladm and of the policies it reads.
#pragma once
#include <string>

#include "qvladmpath.h"
#include "support/library.h"
#include "support/processes.h"

namespace qvltest {

inline std::string WithoutCr(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

struct Result {
    int status;
    std::string out, err;
};

// The command line of qvladm with these arguments.
inline std::string QvladmLine(const std::string& args) {
    std::string line = "\"";
    line += kQvladmPath;
    line += "\" ";
    return line += args;
}

// qvladm with these arguments, reading `input` as its standard input. It
// reads its policies from the one settings file of the prefix, which tests of
// the policies write: it runs under the settings lock, as they do.
inline Result RunQvladm(const std::string& args, const std::string& input = "") {
    const SharedLock lock(kSettingsLock);
    Child child(QvladmLine(args), {input, true});
    const int status = child.Wait(30000);
    return {status, WithoutCr(child.Output()), WithoutCr(child.Errors())};
}

} // namespace qvltest
