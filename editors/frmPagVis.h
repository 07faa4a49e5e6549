#pragma once
// The page list, title " Configurazione Pagine di Visualizzazione": the view of the main tree's
// nodes "Pagine" and "PagineMensili". The pages on the left, the tags of the selected page on the
// right; a double click opens the page's node in the tree, "&Modifica Report" the page editor.
#include "ViewWindow.h"

class KeyedList;
class LayoutArea;

class frmPagVis : public ViewWindow {
    Q_OBJECT
public:
    explicit frmPagVis(QWidget* parent = nullptr);
    ~frmPagVis() override;

    // Handlers.
    void lvPagine_Click();
    void lvPagine_DblClick();
    void cmdModifica_Click();

    // Shows the page editor modally (the button and the menu entry Configurazione > Report); a
    // function so that tests can stand in for the modal window.
    using Editor = std::function<void(QWidget* parent)>;
    static void setEditor(Editor editor);
    static void mostraEditor(QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void Form_Resize();

    LayoutArea* area_;
    KeyedList* lvPagine_;
    KeyedList* lvPagineTag_;
    QWidget* pic_;
    bool loaded_ = false;
};
