#pragma once
// Wait window of the recomputation of one virtual tag's running totals; same start as frmAttesa.
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class objTimer;

class frmAttesa1 : public QDialog {
    Q_OBJECT
public:
    // lavoro recomputes the tag that the caller chose (its TagVirtuale).
    explicit frmAttesa1(std::function<void()> lavoro, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}

private:
    void Timer_Timer();

    std::function<void()> lavoro_;
    objTimer* Timer;
    QFrame* Bordo;
    QLabel* Label1;
};
