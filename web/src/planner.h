// SPDX-License-Identifier: MIT
#pragma once

// The C interface the page calls. Each answer is UTF-8 text that stays valid until the next call.
extern "C" {

// JSON: the containers, audio codecs, size units and presets the planner knows, and its defaults.
const char* quorvin_web_lists();

// A plan given as the options of `quorvin-calc plan`, one a line ("--target=700MiB"). JSON:
// status (the command's exit status), working (its plain output), message (its error, without
// the program's name), and when it planned, figures (its --json object) and ffmpeg (the
// arguments for the rates).
const char* quorvin_web_plan(const char* options);

// The message for one option's value ("target", "700XB"), or "" when the planner reads it.
const char* quorvin_web_check(const char* option, const char* value);
}
