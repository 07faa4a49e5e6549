#pragma once
// Base of the view windows shown right of the main tree. The main window reaches the members
// Modifica, ID_Categoria and AggiornaForm by name, so views made elsewhere only need the same names.
#include <QWidget>

class QLabel;
class QVBoxLayout;

class ViewWindow : public QWidget {
    Q_OBJECT
public:
    ViewWindow(const QString& name, const QString& caption, QWidget* parent = nullptr);

protected:
    void setTitolo(const QString& text);
    // The window's column under the title, for the view's own content: the stretch that keeps the
    // title at the top of an empty view goes at the first call.
    QVBoxLayout* corpo();

    QLabel* titolo_;

private:
    QVBoxLayout* box_;
    bool vuota_ = true;
};
