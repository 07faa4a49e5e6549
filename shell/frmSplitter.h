#pragma once
// The vertical splitter bar of the main window. A drag moves the bar; releasing raises Splitter.
// Unloading stores the bar's left edge in section "frmMain", key "Splitter" of the configuration.
#include <QWidget>

class QFrame;

class frmSplitter : public QWidget {
    Q_OBJECT
public:
    explicit frmSplitter(QWidget* parent = nullptr);

    // Left edge in twips.
    int leftTwips() const;
    void setLeftTwips(int twips);

    // Form_Unload: stores the position and hides the bar.
    void Unload();

signals:
    void Splitter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* imgSplitter;
    QFrame* picSplitter;
    bool m_Trascina = false;
};
