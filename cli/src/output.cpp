// SPDX-License-Identifier: MIT
#include "output.h"

namespace quorvin::cli {

bool WriteAll(std::FILE* out, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

} // namespace quorvin::cli
