// A port box: an editable box whose list offers what a look at the system found, looked at again
// when the box is shown and each time the list opens. The look runs on a thread of its own, so
// the window never waits for it; what the items are and their order is the builder's
// (port_lists), what the box's text means is the window's.
#pragma once

#include "app/ports/port_lists.h"

#include <QComboBox>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace varnok {

class PortBox : public QComboBox {
    Q_OBJECT

public:
    // Looks at the system; runs off the window's thread, and may take its time.
    using Finder = std::function<FoundNow()>;
    // Makes the list's items of what was found; runs on the window's thread.
    using Builder = std::function<std::vector<PortListItem>(const FoundNow&)>;

    explicit PortBox(QWidget* parent = nullptr);
    ~PortBox() override;

    // From the next look on; a look under way for the finder replaced is not shown.
    void SetFinder(Finder finder, Builder builder);
    // The list opens at once with what the last look found, in the builder's order, and takes the
    // new look's items when they come while it is still open: the rows shown stay where they
    // are, a port gone stays listed until the list opens again, and one new is added at the end.
    void showPopup() override;
    // The index the settings file keeps for the box's text.
    int IndexKey() const;
    // The item at `row` as last built, nullptr before the first look's items or past them.
    const PortListItem* ItemAt(int row) const;
    // Whether a look is under way.
    bool Looking() const { return looking_; }

protected:
    // A look when the box is shown, so that the list's first opening already has what is there.
    void showEvent(QShowEvent* event) override;
    // Takes a look's result when its thread reports it.
    bool event(QEvent* event) override;

private:
    struct Receiver;
    // What one look brought back.
    struct Look {
        FoundNow Found;
        QString Failure; // why the look failed; empty when it did not
        std::chrono::milliseconds Took{0};
        unsigned Finders = 0; // which finder it was made for
    };
    void StartLook();
    // Takes the look the thread left in the receiver, on the window's thread.
    void TakeLook();
    void Found(Look look);
    // Shows the items built of the last look, keeping the box's text and its pick; with
    // `keepRows` the rows shown stay in their places.
    void ShowItems(bool keepRows);

    Finder finder_;
    Builder builder_;
    FoundNow latest_;
    std::vector<PortListItem> items_;
    std::shared_ptr<Receiver> receiver_;
    bool looking_ = false;
    unsigned finders_ = 0; // counts the finders set, so that a look knows whose it was
    // The list opened again while a look was under way: its result may predate the opening.
    bool lookAgain_ = false;
};

} // namespace varnok
