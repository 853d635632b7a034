// Program start: the application object, the main window, the event loop.
#include "Unit1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quillswap::kApplicationTitle));
    quillswap::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
