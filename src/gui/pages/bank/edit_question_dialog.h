#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

#include "question_bank/question_bank.h"

class QComboBox;
class QPlainTextEdit;

// The modal editor of one bank question, new or existing. It can copy a
// picture into the data folder and refer to it from the analysis.
class EditQuestionDialog final : public QDialog {
    Q_OBJECT
public:
    EditQuestionDialog(QWidget* parent, std::optional<question_bank::Item> item, std::function<void()> on_saved);

    // The type choices: the empty entry first, then the named types.
    static const QStringList& QTYPES();

    void insert_image();
    void do_save();

    QPlainTextEdit* question() const { return question_; }
    QPlainTextEdit* answer() const { return answer_; }
    QPlainTextEdit* analysis() const { return analysis_; }
    QComboBox* type_box() const { return type_; }

    // Dialogs the editor opens, replaceable so tests can answer them.
    std::function<QString(const QString& title, const QString& folder, const QString& filter)> ask_open_path;
    std::function<void(const QString& title, const QString& text)> show_warning;
    std::function<void(const QString& title, const QString& text)> show_error;

private:
    std::optional<question_bank::Item> item_;
    std::function<void()> on_saved_;
    QPlainTextEdit* question_ = nullptr;
    QPlainTextEdit* answer_ = nullptr;
    QPlainTextEdit* analysis_ = nullptr;
    QComboBox* type_ = nullptr;
};
