#pragma once
// What the input checks need of a text box: its text and the selection of a part of it.

#include <QString>

class TextBox {
public:
    virtual ~TextBox() = default;
    virtual QString Text() const = 0;
    virtual void setSelection(int start, int length) = 0;
};
