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
// arguments, split at blanks (double quotes keep blanks in one; no shell
// ever reads them), then
// the line and the path, each an argument of its own, the path absolute so
// that no name is taken for an option. The line goes as "+<line>" before
// the path, as vi, Emacs, gedit, Geany and most editors take it; Kate and
// KWrite get "--line <line>", VS Code and VSCodium "--goto <path>:<line>".
// Nothing for an empty or blank `editor`, or for an editor that draws in a
// terminal (vi, Vim, Neovim, nano, ...), which a window cannot give it.
std::optional<EditorCommand> EditorCommandFor(const QString& editor, const QString& path,
                                              std::size_t line);

// Opens the file `path` at `line` (from 1): in $VISUAL or $EDITOR when one
// is set, is not a terminal's editor and can be started; otherwise in the
// desktop's default application for the file, which takes no line.
void OpenAtLine(const QString& path, std::size_t line);

} // namespace quillswap
