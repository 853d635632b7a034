// The form the files are written in: one encoding and one kind of line
// break for every file of a run, or each file's own (元のまま, the default,
// as a run always wrote them). Two lists in a row under the settings, as
// they go with the encoding the files are read in.
#include "window/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace quillswap {

void TForm1::CreateOutputControls(int top) {
    Label6 = new QLabel(QStringLiteral("書き出し(&W)"), Panel1);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->move(32, top + 3);
    Label6->adjustSize();

    OutputEncodingBox = new QComboBox(Panel1);
    OutputEncodingBox->setObjectName(QStringLiteral("OutputEncodingBox"));
    OutputEncodingBox->setAccessibleName(QStringLiteral("書き出す文字コード"));
    for (const OutputEncodingRow& row : kOutputEncodings)
        OutputEncodingBox->addItem(
            QString::fromUtf8(row.label.data(), static_cast<qsizetype>(row.label.size())),
            QString::fromUtf8(row.value.data(), static_cast<qsizetype>(row.value.size())));
    OutputLineBreakBox = new QComboBox(Panel1);
    OutputLineBreakBox->setObjectName(QStringLiteral("OutputLineBreakBox"));
    OutputLineBreakBox->setAccessibleName(QStringLiteral("書き出す改行"));
    for (const OutputLineBreakRow& row : kOutputLineBreaks)
        OutputLineBreakBox->addItem(
            QString::fromUtf8(row.label.data(), static_cast<qsizetype>(row.label.size())),
            static_cast<int>(row.value));
    // Right-aligned with the encoding list above; the line breaks take the
    // width of their longest choice, the encodings the rest.
    constexpr int kRight = 329;
    const int lineBreakWidth = OutputLineBreakBox->sizeHint().width();
    const int left = Label6->geometry().right() + 8;
    OutputLineBreakBox->setGeometry(kRight - lineBreakWidth, top, lineBreakWidth, 22);
    OutputEncodingBox->setGeometry(left, top, OutputLineBreakBox->x() - 4 - left, 22);
    OutputEncodingBox->setToolTip(
        QStringLiteral("ルールのあとで、すべてのファイルをこの文字コードで書き出します"));
    OutputLineBreakBox->setToolTip(
        QStringLiteral("ルールのあとで、すべての改行をこの形にして書き出します"));
    Label6->setBuddy(OutputEncodingBox);
    // After the settings above, before the run button.
    setTabOrder(CheckBox4, OutputEncodingBox);
    setTabOrder(OutputEncodingBox, OutputLineBreakBox);
    setTabOrder(OutputLineBreakBox, Button2);
}

void TForm1::ShowOutputForm(const OutputForm& output) {
    const int encoding = OutputEncodingBox->findData(QString::fromStdString(output.encoding));
    OutputEncodingBox->setCurrentIndex(std::max(encoding, 0));
    const int lineBreak = OutputLineBreakBox->findData(static_cast<int>(output.lineBreak));
    OutputLineBreakBox->setCurrentIndex(std::max(lineBreak, 0));
}

OutputForm TForm1::ControlsOutputForm() const {
    OutputForm output;
    output.encoding = OutputEncodingBox->currentData().toString().toStdString();
    output.lineBreak = static_cast<OutputLineBreak>(OutputLineBreakBox->currentData().toInt());
    return output;
}

} // namespace quillswap
