#pragma once
// What the layout helpers need of a window: its name (the settings section), its size and
// position in twips, and whether it is minimised. Each window supplies an adapter.

#include <QString>

class LayoutWindow {
public:
    virtual ~LayoutWindow() = default;
    virtual QString Name() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual void setWidth(int twips) = 0;
    virtual void setHeight(int twips) = 0;
    virtual void setLeft(int twips) = 0;
    virtual void setTop(int twips) = 0;
    virtual bool isMinimized() const = 0;
};
