#pragma once
// Base of the view windows shown right of the main tree. The main window reaches the members
// Modifica, ID_Categoria and AggiornaForm by name, so views made elsewhere only need the same names.
#include <QWidget>

class QLabel;

class ViewWindow : public QWidget {
    Q_OBJECT
public:
    ViewWindow(const QString& name, const QString& caption, QWidget* parent = nullptr);

protected:
    void setTitolo(const QString& text);

    QLabel* titolo_;
};
