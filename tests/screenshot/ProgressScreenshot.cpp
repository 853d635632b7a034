// Writes a PNG of a run's progress dialog, in files and in bytes, for the
// README. scripts/screenshot.sh --preview runs it.
// Usage: quillswap-progress-screenshot OUTPUT.png
#include "window/RunProgress.h"
#include "window/WindowFont.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <iostream>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillswap::UseWindowFont();
    if (argc != 2) {
        std::cerr << "usage: quillswap-progress-screenshot OUTPUT.png\n";
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.resize(353, 466);
    window.show();
    // Shown at once: the clock says the delay has passed.
    auto now = std::chrono::steady_clock::time_point{};
    quillswap::FileProgress progress(&window, [&] { return now += std::chrono::seconds(1); });
    // Two large logs among many small texts: by bytes the run is far on
    // once they are done, though most files are still to come.
    std::vector<std::uint64_t> sizes(250, 6000);
    sizes[0] = 48u << 20;
    sizes[1] = 31u << 20;
    progress.SetSizes(sizes);
    progress.OnFile(2, sizes.size(), "/home/user/texts/第3章.txt");
    bool saved = false;
    QTimer::singleShot(800, &window, [&] {
        saved = progress.dialog() && progress.dialog()->grab().save(output);
        QApplication::exit(saved ? 0 : 1);
    });
    const int status = QApplication::exec();
    if (status != 0)
        std::cerr << "quillswap-progress-screenshot: no picture written\n";
    return status;
}
