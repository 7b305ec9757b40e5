#pragma once

#include <QObject>

class QWidget;

namespace vb {

// Enter and Esc in the header boxes: Enter hands the box's text to its field and, when the field
// takes it, moves the focus to the next control in tab order; Esc moves it to the previous one.
class FocusKeys : public QObject
{
    Q_OBJECT

public:
    explicit FocusKeys(QObject *parent = nullptr) : QObject(parent) {}
    void watch(QWidget *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vb
