#pragma once
// What the layout helpers need of a list in report form: its name, its column widths in twips
// (columns counted from 0), and its sort column and order (0 ascending, 1 descending).

#include <QString>

class LayoutList {
public:
    virtual ~LayoutList() = default;
    virtual QString Name() const = 0;
    virtual int ColumnCount() const = 0;
    virtual double ColumnWidth(int column) const = 0;
    virtual void setColumnWidth(int column, double twips) = 0;
    virtual int SortKey() const = 0;
    virtual void setSortKey(int column) = 0;
    virtual int SortOrder() const = 0;
    virtual void setSortOrder(int order) = 0;
};
