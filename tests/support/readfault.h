// The read fault of the test builds (userstore/faults.h), set for the
// lifetime of the object in this process's environment: the store built with
// the fault switches in this process reads it at every read, and the children
// started meanwhile inherit it.
#pragma once
#include <windows.h>

#include <string>

#include "userstore/faults.h"

namespace qvltest {

class ReadFault {
public:
    // "fail:OFFSET" or "short:OFFSET"
    explicit ReadFault(const std::string& setting) {
        SetEnvironmentVariableA(qvl::kReadFaultVariable, setting.c_str());
    }
    ~ReadFault() { SetEnvironmentVariableA(qvl::kReadFaultVariable, nullptr); }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
};

} // namespace qvltest
