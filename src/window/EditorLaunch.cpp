#include "window/EditorLaunch.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace quillswap {

std::optional<EditorCommand> EditorCommandFor(const QString& editor, const QString& path,
                                              std::size_t line) {
    QStringList words = QProcess::splitCommand(editor);
    if (words.isEmpty())
        return std::nullopt;
    EditorCommand command;
    command.program = words.takeFirst();
    command.arguments = words;
    command.arguments << QStringLiteral("+%1").arg(line);
    // Absolute, so that a name that starts with '-' or '+' is never taken
    // for an option.
    command.arguments << QFileInfo(path).absoluteFilePath();
    return command;
}

void OpenAtLine(const QString& path, std::size_t line) {
    QString editor = qEnvironmentVariable("VISUAL");
    if (editor.trimmed().isEmpty())
        editor = qEnvironmentVariable("EDITOR");
    if (const std::optional<EditorCommand> command = EditorCommandFor(editor, path, line))
        if (QProcess::startDetached(command->program, command->arguments))
            return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace quillswap
