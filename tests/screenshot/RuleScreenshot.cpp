// Writes two PNGs for the README: the window with a rule that does not
// compile, and the rule tester on a file of the folder, with its blanks
// shown. scripts/screenshot.sh --preview runs it.
// Usage: quillswap-rules-screenshot WINDOW.png TESTER.png
#include "window/RuleTester.h"
#include "window/Unit1.h"
#include "window/WindowFont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillswap::UseWindowFont();
    if (argc != 3) {
        std::cerr << "usage: quillswap-rules-screenshot WINDOW.png TESTER.png\n";
        return 2;
    }
    const QString windowOutput = QString::fromLocal8Bit(argv[1]);
    const QString testerOutput = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir state;
    QTemporaryDir folder;
    quillswap::QtDialogs dialogs;
    quillswap::TForm1 form(state.path().toStdString() + "/", &dialogs);
    form.Edit1->setText("/home/user/texts");
    form.Edit2->setText("*.txt");
    form.Memo1->setPlainText(R"((\d{4})/(\d\d)/(\d\d))");
    form.Memo2->setPlainText("$1年$2月$3日");
    form.Memo3->setPlainText("サーバー");
    form.Memo4->setPlainText("サーバ");
    // Rule 3 misses its closing parenthesis.
    form.Memo5->setPlainText(R"((午前|午後(\d+)時)");
    form.Memo6->setPlainText("$1 $2 時");
    form.PageControl1->setCurrentIndex(2);
    form.ruleChecks->CheckNow();
    form.show();

    bool saved = false;
    QTimer::singleShot(800, &form, [&] {
        saved = form.grab().save(windowOutput);
        // The tester on a file of the folder, with rules 1 and 2 and one that
        // takes off trailing blanks, which show.
        QFile sample(folder.filePath("第1章.txt"));
        if (!sample.open(QIODevice::WriteOnly) ||
            sample.write("2024/03/15、最初のサーバーが動き始めた。  \n"
                         "記録には短くこう書かれている。\t\n"
                         "「2024/03/16 午前2時、サーバーは一度止まり、再び動き出した。」\n") < 0)
            QApplication::exit(1);
        sample.close();
        form.Edit1->setText(folder.path());
        form.Memo5->setPlainText(R"((?m)[ \t]+$)");
        form.Memo6->clear();
        form.PageControl1->setCurrentIndex(0);
        form.TestRulesAction->trigger();
        quillswap::RuleTester* tester = form.ruleTester;
        tester->LoadSample(QStringLiteral("第1章.txt"));
        tester->ShowBlanks->setChecked(true);
        tester->RefreshNow();
        QTimer::singleShot(1500, tester, [&, tester] {
            saved = saved && !tester->Busy() && tester->grab().save(testerOutput);
            QApplication::exit(saved ? 0 : 1);
        });
    });
    const int status = QApplication::exec();
    if (status != 0)
        std::cerr << "quillswap-rules-screenshot: no picture written\n";
    return status;
}
