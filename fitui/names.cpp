// SPDX-License-Identifier: MIT
#include "names.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvin::fitui {
namespace {

bool IsSeparator(QChar c) {
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// The same file by any path: the same inode where both exist, the same clean path otherwise.
bool SameFile(const QString& a, const QString& b) {
    if (QDir::cleanPath(a) == QDir::cleanPath(b)) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a.toStdString()),
                                       std::filesystem::path(b.toStdString()), error) &&
           !error;
}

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
    std::vector<OutputProblem> problems(static_cast<std::size_t>(outputs.size()),
                                        OutputProblem::None);
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        OutputProblem& problem = problems[static_cast<std::size_t>(i)];
        const QString& output = outputs[i];
        if (std::any_of(inputs.begin(), inputs.end(),
                        [&](const QString& input) { return SameFile(input, output); })) {
            problem = OutputProblem::IsInput;
        } else if (std::any_of(outputs.begin(), outputs.begin() + i,
                               [&](const QString& earlier) { return SameFile(earlier, output); })) {
            problem = OutputProblem::Duplicate;
        } else if (exists(output)) {
            problem = OutputProblem::Exists;
        }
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
