// One log of the hidden adjustment panel: keeps its newest lines, as many as its memo holds, and
// hands them to the memo only while the memo is on the screen. Appending to a hidden memo would
// lay out text that nobody sees, ten lines a second; here it is a string in a queue.
#pragma once

#include <QObject>
#include <QString>

#include <deque>

class QPlainTextEdit;

namespace varnok {

class AdjustmentLog : public QObject {
    Q_OBJECT

public:
    // Keeps as many lines as `memo`'s maximum block count allows (no bound when it has none).
    // The memo starts empty, as the form makes it, and is written only through this log from now
    // on; the log is the memo's child and goes with it.
    explicit AdjustmentLog(QPlainTextEdit* memo);

    // Appends one line, as QPlainTextEdit::appendPlainText would: the memo, whenever it shows,
    // shows what it would have shown had every line gone to it directly.
    void Append(const QString& line);

    // The lines kept, oldest first.
    const std::deque<QString>& Lines() const { return lines_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the kept lines into the memo and scrolls to the newest, as appending leaves it.
    void FillMemo();

    QPlainTextEdit* memo_;
    std::deque<QString> lines_;
    // Lines came while the memo was hidden, so it shows stale text until filled again.
    bool memoBehind_ = false;
};

} // namespace varnok
