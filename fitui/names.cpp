// SPDX-License-Identifier: MIT
#include "names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace quorvin::fitui {
namespace {

bool IsSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// A path as the output check compares it: clean, and where a file is there, that file.
struct Identity {
    QString clean;
    std::optional<std::pair<dev_t, ino_t>> file;
};

Identity IdentityOf(const QString& path) {
    Identity identity{QDir::cleanPath(path), std::nullopt};
    struct stat info {};
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0) {
        identity.file = std::pair(info.st_dev, info.st_ino);
    }
    return identity;
}

// Paths met so far. Two paths are the same file when their clean paths are equal, or when both
// name an existing file with the same inode (a hard or a symbolic link). Each path is looked at
// once, so a queue of thousands of rows is checked at every keystroke without a wait.
class PathSet {
public:
    bool Holds(const Identity& identity) const {
        return paths_.contains(identity.clean) ||
               (identity.file && files_.count(*identity.file) > 0);
    }
    void Add(const Identity& identity) {
        paths_.insert(identity.clean);
        if (identity.file) {
            files_.insert(*identity.file);
        }
    }

private:
    QSet<QString> paths_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

void AddFolder(const QString& folder, QStringList& out) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Hidden files and anything under a hidden folder (half-written temporaries among them).
        if (QDir(folder).relativeFilePath(path).split(u'/').first().startsWith(u'.') ||
            QFileInfo(path).fileName().startsWith(u'.')) {
            continue;
        }
        if (LooksLikeVideo(path)) {
            found.append(path);
        }
    }
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    out.append(found);
}

} // namespace

NameResult ExpandPattern(const QString& pattern, const NameFields& fields) {
    NameResult result;
    if (pattern.isEmpty()) {
        result.problem = PatternProblem::Empty;
        return result;
    }
    QString name;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'}') {
            result.problem = PatternProblem::UnknownField;
            return result;
        }
        if (c != u'{') {
            name += c;
            continue;
        }
        const qsizetype close = pattern.indexOf(u'}', i + 1);
        if (close < 0) {
            result.problem = PatternProblem::UnknownField;
            return result;
        }
        const QStringView field = QStringView(pattern).mid(i + 1, close - i - 1);
        if (field == u"stem") {
            name += fields.stem;
        } else if (field == u"cap") {
            name += fields.cap;
        } else if (field == u"ext") {
            name += fields.ext;
        } else if (field == u"codec") {
            name += fields.codec;
        } else {
            result.problem = PatternProblem::UnknownField;
            return result;
        }
        i = close;
    }
    if (std::any_of(name.begin(), name.end(), IsSeparator)) {
        result.problem = PatternProblem::Separator;
    } else if (name.isEmpty()) {
        result.problem = PatternProblem::Empty;
    } else if (name == u"." || name == u"..") {
        result.problem = PatternProblem::DotName;
    } else {
        result.name = name;
    }
    return result;
}

std::vector<OutputProblem> CheckOutputs(const QStringList& inputs, const QStringList& outputs,
                                        const std::function<bool(const QString&)>& exists) {
    PathSet input_files;
    for (const QString& input : inputs) {
        input_files.Add(IdentityOf(input));
    }
    PathSet earlier;
    std::vector<OutputProblem> problems;
    problems.reserve(static_cast<std::size_t>(outputs.size()));
    for (const QString& output : outputs) {
        const Identity identity = IdentityOf(output);
        if (input_files.Holds(identity)) {
            problems.push_back(OutputProblem::IsInput);
        } else if (earlier.Holds(identity)) {
            problems.push_back(OutputProblem::Duplicate);
        } else {
            problems.push_back(exists(output) ? OutputProblem::Exists : OutputProblem::None);
        }
        earlier.Add(identity);
    }
    return problems;
}

bool LooksLikeVideo(const QString& path) {
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path).name().startsWith(u"video/");
}

QStringList ExpandPaths(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            AddFolder(info.absoluteFilePath(), out);
        } else if (info.exists()) {
            out.append(info.absoluteFilePath());
        }
    }
    return out;
}

} // namespace quorvin::fitui
