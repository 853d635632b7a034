/*
 * Turns an editor setting and a place in a file into a detached process, with the desktop's
 * default application to fall back on. OpenAtLine picks the setting and hands it to
 * EditorCommandFor, which gives no command when the setting is blank or names a terminal program;
 * then, or when the start fails, the file goes to openUrl without its line.
 */
#include "window/EditorLaunch.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <array>
#include <string_view>

namespace quillswap {
namespace {

// Editors that draw in the terminal they are started from: started from a
// window they would have none, and show nothing.
constexpr std::array<std::string_view, 17> kTerminalEditors = {
    "vi", "vim", "nvim",  "view", "vim.basic", "vim.tiny", "nano", "pico", "rnano",
    "ed", "ex",  "micro", "kak",  "joe",       "jed",      "mg",   "hx"};

bool DrawsInATerminal(const QString& program) {
    // Compares the file name alone and in full, so "/usr/bin/vim" matches "vim" while "gvim" does
    // not.
    const QByteArray name = QFileInfo(program).fileName().toUtf8();
    for (std::string_view known : kTerminalEditors)
        if (name == QByteArray(known.data(), static_cast<qsizetype>(known.size())))
            return true;
    return false;
}

} // namespace

std::optional<EditorCommand> EditorCommandFor(const QString& editor, const QString& path,
                                              std::size_t line) {
    QStringList words = QProcess::splitCommand(editor);
    // The test for no words must stand first, since front() and takeFirst() need a word to take.
    if (words.isEmpty() || DrawsInATerminal(words.front()))
        return std::nullopt;
    EditorCommand command;
    command.program = words.takeFirst();
    command.arguments = words;
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(command.program).fileName();
    if (name == QLatin1String("kate") || name == QLatin1String("kwrite"))
        command.arguments << QStringLiteral("--line") << QString::number(line) << file;
    else if (name == QLatin1String("code") || name == QLatin1String("codium"))
        command.arguments << QStringLiteral("--goto")
                          << QStringLiteral("%1:%2").arg(file).arg(line);
    else
        command.arguments << QStringLiteral("+%1").arg(line) << file;
    return command;
}

void OpenAtLine(const QString& path, std::size_t line) {
    QString editor = qEnvironmentVariable("VISUAL");
    // Blank counts as unset, so a VISUAL of spaces still lets EDITOR decide.
    if (editor.trimmed().isEmpty())
        editor = qEnvironmentVariable("EDITOR");
    if (const std::optional<EditorCommand> command = EditorCommandFor(editor, path, line))
        if (QProcess::startDetached(command->program, command->arguments))
            return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace quillswap
