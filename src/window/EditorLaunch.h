// Opens a file at a line in the user's editor, as the desktop's tools do.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

namespace quillswap {

struct EditorCommand {
    QString program;
    QStringList arguments;
};

// The command that opens `path` at `line` in the editor that `editor` (the
// value of $VISUAL, else $EDITOR) names: its program and its own fixed
// arguments as a shell would split them, then "+<line>" and the path, each
// an argument of its own, so that no name is ever read by a shell. Nothing
// for an empty or blank `editor`.
std::optional<EditorCommand> EditorCommandFor(const QString& editor, const QString& path,
                                              std::size_t line);

// Opens the file `path` at `line` (from 1): in $VISUAL or $EDITOR when one
// is set and can be started, otherwise in the desktop's default
// application for the file, which takes no line.
void OpenAtLine(const QString& path, std::size_t line);

} // namespace quillswap
