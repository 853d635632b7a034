// Program start: the command line, the application object, Qt's own texts in
// Japanese, the main window on the state folder, the event loop.
#include "window/QtTranslations.h"
#include "window/WindowArguments.h"
#include "window/WindowFont.h"
#include "window/WindowStart.h"

#include <QApplication>
#include <QTranslator>
#include <iostream>

namespace {

std::vector<std::string> ArgumentsOf(int argc, char* argv[]) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before QApplication, which needs a display: help2man and
    // scripts ask these without one.
    if (quillswap::AsksHelpOrVersion(ArgumentsOf(argc, argv))) {
        const bool help = quillswap::ParseWindowArguments(ArgumentsOf(argc, argv)).kind ==
                          quillswap::WindowArguments::Kind::Help;
        std::cout << (help ? quillswap::WindowUsage() : quillswap::WindowVersion()) << std::flush;
        return std::cout ? 0 : 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quillswap::kApplicationTitle));
    quillswap::UseWindowFont();
    // What is left once Qt has taken its own options.
    const quillswap::WindowArguments arguments =
        quillswap::ParseWindowArguments(ArgumentsOf(argc, argv));
    if (arguments.kind == quillswap::WindowArguments::Kind::Refused) {
        std::cerr << "quillswap: " << arguments.message << "\n"
                  << "Try 'quillswap --help' for more information.\n";
        return 2;
    }
    const std::unique_ptr<QTranslator> qtJapanese = quillswap::LoadQtJapanese();
    if (qtJapanese)
        QApplication::installTranslator(qtJapanese.get());
    quillswap::QtDialogs dialogs;
    quillswap::WindowStart start(quillswap::ChooseStateDirectory(), dialogs, arguments.folder,
                                 arguments.mask);
    if (!start.window())
        return start.handedOver() ? 0 : 1;
    start.window()->show();
    return QApplication::exec();
}
