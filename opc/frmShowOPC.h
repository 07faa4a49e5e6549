#pragma once
// The item picker of the tag editor: a copy of the configurator's connection tree, fully expanded;
// choosing an item node writes its path "server\group\item" into the caller's text box `tb`.
// Its size and position are kept in the configuration file, section "frmShowOPC" (twips).
#include <QDialog>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class frmShowOPC : public QDialog {
    Q_OBJECT
public:
    explicit frmShowOPC(QWidget* parent = nullptr);
    ~frmShowOPC() override;

    // The caller's text box that receives the chosen path; set before showing.
    QLineEdit* tb = nullptr;
    // The configuration file that keeps the window's position; empty: the position is not kept.
    QString FileConfigurazione;

    // Restores the position and copies the configurator's tree (none: the tree stays empty).
    void Form_Load();
    // "&Seleziona" or a double click: an item node's path goes to tb and the picker closes; any
    // other node is refused with a message; no node does nothing.
    void Seleziona();
    // Stores the position (done when the picker closes).
    void Form_Unload();

    // The node's path without the root's text and the following "\".
    static QString PercorsoItem(const QTreeWidgetItem* node);

    QTreeWidget* tv;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    QWidget* pic;
    bool unloaded_ = false;
};
