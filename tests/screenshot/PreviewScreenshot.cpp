// Writes a PNG of the preview dialog, as プレビュー opens it on a small folder
// of Japanese texts, and one of 検索's list on the same folder, for the
// README. scripts/screenshot.sh --preview runs it.
// Usage: quillswap-preview-screenshot PREVIEW.png [FIND.png]
#include "window/FindDialog.h"
#include "window/PreviewDialog.h"
#include "window/Unit1.h"
#include "window/WindowFont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <iconv.h>
#include <iostream>

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// `text` in Shift_JIS.
QByteArray ShiftJis(const QByteArray& text) {
    iconv_t cd = ::iconv_open("CP932", "UTF-8");
    QByteArray out(text.size() * 2, '\0');
    char* in = const_cast<char*>(text.data());
    char* at = out.data();
    std::size_t inLeft = static_cast<std::size_t>(text.size());
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    const bool converted = cd != reinterpret_cast<iconv_t>(-1) &&
                           ::iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1);
    if (cd != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(cd);
    if (!converted)
        throw std::runtime_error("cannot write Shift_JIS");
    out.resize(at - out.data());
    return out;
}

// The same sample rule as the window's picture, and a second one. The first
// chapter came from Windows, with CR LF line breaks; the minutes are in
// Shift_JIS.
void MakeFolder(const QString& folder) {
    Write(folder + "/第1章.txt",
          QByteArray(
              "第1章　はじまり\n"
              "\n"
              "2024/03/15、最初のサーバーが動き始めた。\n"
              "誰もがその日を覚えている。\n"
              "記録には短くこう書かれている。\n"
              "「2024/03/16 午前2時、サーバーは一度止まり、再び動き出した。原因は今もわからない"
              "が、それ以来、毎晩同じ時刻に同じ記録が残されている。」\n"
              "\n"
              "第2節\n"
              "それから一年が過ぎた。\n")
              .replace("\n", "\r\n"));
    Write(folder + "/資料/議事録.txt", ShiftJis("会議日: 2024/04/01\n出席者: 山田、佐藤\n"));
    Write(folder + "/資料/予定.txt", "次回: 2024/05/10 サーバー室にて\n");
    Write(folder + "/メモ.txt", "このファイルは変わりません。\n");
    Write(folder + "/表紙.txt", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillswap::UseWindowFont();
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: quillswap-preview-screenshot PREVIEW.png [FIND.png]\n";
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString findOutput = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir state, work;
    const QString folder = work.path() + "/原稿";
    MakeFolder(folder);

    quillswap::QtDialogs dialogs;
    quillswap::TForm1 form(state.path().toStdString() + "/", &dialogs);
    form.Edit1->setText(folder);
    form.Edit2->setText("*.txt");
    form.CheckBox3->setChecked(true);
    form.Memo1->setPlainText(R"((\d{4})/(\d\d)/(\d\d))");
    form.Memo2->setPlainText("$1年$2月$3日");
    form.Memo3->setPlainText("サーバー");
    form.Memo4->setPlainText("サーバ");
    form.show();

    // Each picture once its dialog shows: `prepare` sets it up, and the
    // grab comes after the first paint, which follows the dialog's mapping.
    bool saved = false;
    auto pictureOf = [&](const QString& name, const QString& path,
                         const std::function<void(QDialog&)>& prepare) {
        auto* poll = new QTimer(&form);
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, [&, poll, name, path, prepare] {
            auto* dialog = form.findChild<QDialog*>(name);
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            prepare(*dialog);
            QTimer::singleShot(500, dialog, [&, dialog, path] {
                saved = dialog->grab().save(path);
                dialog->reject();
            });
        });
        poll->start();
    };
    pictureOf(QStringLiteral("PreviewDialog"), output, [](QDialog& dialog) {
        // One file left out of the run, as the user may leave one.
        static_cast<quillswap::PreviewDialog&>(dialog).FileList()->topLevelItem(1)->setCheckState(
            0, Qt::Unchecked);
    });
    QTimer::singleShot(0, &form, [&] {
        form.Button3->click();
        if (saved && !findOutput.isEmpty()) {
            saved = false;
            pictureOf(QStringLiteral("FindDialog"), findOutput, [](QDialog& dialog) {
                auto* files = static_cast<quillswap::FindDialog&>(dialog).FileList();
                files->setCurrentItem(files->topLevelItem(0)->child(1));
            });
            form.FindAction->trigger();
        }
        QApplication::exit(saved ? 0 : 1);
    });
    const int status = QApplication::exec();
    if (status != 0)
        std::cerr << "quillswap-preview-screenshot: no picture written\n";
    return status;
}
