// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The queue's rules on names, free of any widget: what an output is called, whether it may be
// written, and which files a drop adds.
namespace quorvin::fitui {

// The fields a name pattern may hold: {stem}, {cap}, {ext}, {codec}.
struct NameFields {
    QString stem;  // the input's name without its last extension
    QString cap;   // the cap as chosen: a preset's name, or a size such as "10MB"
    QString ext;   // the container's extension, without the dot
    QString codec; // the video codec's name
};

enum class PatternProblem {
    None,
    Empty,        // the pattern, or the name it gives, is empty
    UnknownField, // a {field} that is not one of the four, or a brace left open
    Separator,    // a '/' (or on Windows '\'), which would name another folder
    DotName,      // "." or "..", which are no file's name
};

struct NameResult {
    QString name;
    PatternProblem problem = PatternProblem::None;
};

NameResult ExpandPattern(const QString& pattern, const NameFields& fields);

// Why an output may not be written as it stands.
enum class OutputProblem {
    None,
    IsInput,   // it is one of the queue's inputs (the same path, or the same file by a link)
    Duplicate, // an earlier row writes the same file
    Exists,    // a file is there; written only once the user confirms
};

// For each row's output (absolute paths, in queue order), what stands in its way. `inputs`
// are every row's input; `exists` says whether a path holds a file (a parameter so that the
// rule is tested without a disk).
std::vector<OutputProblem> CheckOutputs(const QStringList& inputs, const QStringList& outputs,
                                        const std::function<bool(const QString&)>& exists);

// Whether a file found in a dropped folder is a video, by its name and, where the name does
// not say, its first bytes.
bool LooksLikeVideo(const QString& path);

// The files a drop or a command line adds, in order: a file as it is (the probe decides what
// it is); a folder's videos, its subfolders' too, sorted by name, hidden ones left out. Paths
// that do not exist are left out.
QStringList ExpandPaths(const QStringList& paths);

} // namespace quorvin::fitui
