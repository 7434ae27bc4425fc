// SPDX-License-Identifier: MIT
#include <quorvin/fit/fit.h>

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    // The process's own settings are made here, once; the jobs change none of them.
    static quorvin::fit::CancelToken cancel;
    quorvin::fit::InstallStopHandlers(cancel);
    quorvin::fit::QuietMediaLog();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return quorvin::fit::Main(args, stdout, stderr, cancel);
}
