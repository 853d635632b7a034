// A stand-in for the tool's boxes and folder dialog that records what the
// window asked of them and never blocks.
#pragma once

#include "window/Dialogs.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillswap::test {

struct RecordingDialogs : Dialogs {
    // "error <title>: <text>", "summary <title>: <text>",
    // "warning <title>: <text>", "confirm <title>: <text>", "folder <title>",
    // "open <title> <filter>", "save <title> <filter>"
    std::vector<std::string> events;
    // The answers to confirmations, one per box.
    std::deque<bool> confirmAnswers;
    // The answers of the folder dialog, one per opening; nothing means cancel.
    std::deque<std::optional<QString>> folderAnswers;
    // The answers of the file dialog, one per opening; nothing means cancel.
    std::deque<std::optional<QString>> fileAnswers;
    QWidget* folderParent = nullptr;
    QString folderStart;
    // Runs when a box opens, while the window is still in the state it shows it in.
    std::function<void()> onBox;

    void ShowError(const QString& title, const QString& text) override {
        Record("error " + title.toStdString() + ": " + text.toStdString());
    }
    void ShowSummary(const QString& title, const QString& text) override {
        Record("summary " + title.toStdString() + ": " + text.toStdString());
    }
    void ShowWarning(const QString& title, const QString& text) override {
        Record("warning " + title.toStdString() + ": " + text.toStdString());
    }
    bool Confirm(const QString& title, const QString& text) override {
        Record("confirm " + title.toStdString() + ": " + text.toStdString());
        if (confirmAnswers.empty()) {
            ADD_FAILURE() << "a confirmation opened once more than expected";
            return false;
        }
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& title,
                                        const QString& start) override {
        events.push_back("folder " + title.toStdString());
        folderParent = parent;
        folderStart = start;
        if (folderAnswers.empty()) {
            ADD_FAILURE() << "the folder dialog opened once more than expected";
            return std::nullopt;
        }
        const bool cancelled = !folderAnswers.front().has_value();
        const QString chosen = folderAnswers.front().value_or(QString());
        folderAnswers.pop_front();
        if (cancelled)
            return std::nullopt;
        return chosen;
    }

    std::optional<QString> ChooseFile(QWidget*, const QString& title, const QString& filter,
                                      bool forSaving) override {
        events.push_back((forSaving ? "save " : "open ") + title.toStdString() + " " +
                         filter.toStdString());
        if (fileAnswers.empty()) {
            ADD_FAILURE() << "the file dialog opened once more than expected";
            return std::nullopt;
        }
        const bool cancelled = !fileAnswers.front().has_value();
        const QString chosen = fileAnswers.front().value_or(QString());
        fileAnswers.pop_front();
        if (cancelled)
            return std::nullopt;
        return chosen;
    }

private:
    void Record(std::string event) {
        events.push_back(std::move(event));
        if (onBox)
            onBox();
    }
};

} // namespace quillswap::test
