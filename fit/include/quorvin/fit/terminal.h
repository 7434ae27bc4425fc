// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/fit.h>

#include <cstdio>
#include <string>

namespace quorvin::fit {

// How standard error shows a job: a bar redrawn in place as wide as the terminal, or plain
// lines that a log keeps (one per step and attempt, and one per quarter of a long pass).
struct TerminalLook {
    bool bar = false;
    int width = 80;
};

// A bar when `fd` is a terminal and TERM is not "dumb"; the width its window has (else
// $COLUMNS, else 80).
TerminalLook LookOf(int fd);

// The bar of one stage, at most `width` - 1 columns, so that a terminal never wraps it: what
// does not fit goes, the whole job's time left first, then the bar.
std::string BarLine(const std::string& label, const ProgressReport& progress, int width);

// The one line of a plan: streams, picture, rates, the window aimed at.
std::string PlanLine(const FitPlan& plan);

// The program's view of a job's events.
class TerminalRenderer : public Observer {
public:
    // `name` goes before every line when several files are encoded at once.
    TerminalRenderer(std::FILE* err, TerminalLook look, std::string name = {});
    void OnStage(const Stage& stage) override;
    void OnPlan(const FitPlan& plan) override;
    void OnProgress(const ProgressReport& progress) override;
    void OnAttempt(const AttemptRecord& attempt) override;
    void OnLog(LogLevel level, std::string_view line) override;
    // Ends a bar left open, before the program's own last line.
    void Close();

private:
    void Line(const std::string& text);
    std::FILE* err_;
    TerminalLook look_;
    std::string name_;
    std::string label_;
    bool barOpen_ = false;
    int quarter_ = 0; // plain lines: the last quarter of this stage told
};

} // namespace quorvin::fit
