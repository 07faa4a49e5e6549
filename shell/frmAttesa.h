#pragma once
// Wait window of the recomputation of every tag's running totals: shown first, the work starts
// 250 ms later from a one-shot timer so that the window is drawn, and the window closes itself.
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class objTimer;

class frmAttesa : public QDialog {
    Q_OBJECT
public:
    // The work, given by the caller: how many tags, recompute tag i (0-based, in collection order),
    // and stopping and starting the sampling of every tag.
    struct Lavoro {
        std::function<int()> count;
        std::function<void(int)> recompute;
        std::function<void()> DisabilitaTag;
        std::function<void()> AbilitaTag;
        // When set, used instead of recompute: every tag in one call, which reports each tag done
        // through the given function (number done so far) and stops when it returns false.
        std::function<void(const std::function<bool(int)>&)> recomputeAll;
    };

    explicit frmAttesa(Lavoro lavoro, QWidget* parent = nullptr);

    void cmdAnnulla_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}  // Esc does not interrupt the work

private:
    void Timer_Timer();

    Lavoro lavoro_;
    bool m_Annulla = false;
    objTimer* Timer;
    QFrame* Bordo;
    QLabel* Label1;
    QProgressBar* PB;
    QLabel* lblTag;
    QPushButton* cmdAnnulla;
};
