// SPDX-License-Identifier: MIT
#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    quorvin::fit::InstallStopHandlers();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return quorvin::fit::Main(args, stdout, stderr);
}
