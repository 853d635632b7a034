// Program start: the application object, Qt's own texts in Japanese, the main
// window on the state folder, the event loop.
#include "WindowStart.h"
#include "platform/QtTranslations.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quillswap::kApplicationTitle));
    const std::unique_ptr<QTranslator> qtJapanese = quillswap::LoadQtJapanese();
    if (qtJapanese)
        QApplication::installTranslator(qtJapanese.get());
    quillswap::QtDialogs dialogs;
    quillswap::WindowStart start(quillswap::ChooseStateDirectory(), dialogs);
    if (!start.window())
        return 1;
    start.window()->show();
    return QApplication::exec();
}
