#pragma once
// The OPC configurator window. One instance while a configuration is open: loading it starts the
// connections of the configuration's connection file; closing it from its frame only hides it, so
// the connections keep running; unloading it (the configuration closing) stops them all.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class KtvConnessioni;

class frmOPC : public QDialog {
    Q_OBJECT
public:
    explicit frmOPC(QWidget* parent = nullptr);
    ~frmOPC() override;

    KtvConnessioni* tvConnessioni() const { return tvConnessioni_; }

    // Load: section "OPC", the default group parameters, the connection file of the configuration.
    void Form_Load();
    // Unload: stops every connection, unloads the other windows (through the given function),
    // stores section "OPC" unless minimised.
    void Unload(const std::function<void()>& unloadOtherWindows);

    QString FileCorrente() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void aggiornaCaption();

    KtvConnessioni* tvConnessioni_;
    QTreeWidget* tvOPCConnessi;
    QTreeWidget* tvOPCServer;
    QTreeWidget* tvBrowsing;
    QTreeWidget* lvItem;
    QTreeWidget* lvErrori;
    QTabWidget* ctlTab;
    QLineEdit* txtScrittura;
    QPushButton* cmdScrivi;
    QStatusBar* sbStatusBar;
    QWidget* imgSplitter;
    int barraCentrale_ = 3500;  // twips
    bool unloading_ = false;
};
