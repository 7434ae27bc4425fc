// SPDX-License-Identifier: MIT
#include <quorvin/cli/app.h>

#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return quorvin::cli::Run(args, stdin, stdout, stderr);
}
