#pragma once
// Wait window of the recomputation of one virtual tag's running totals; same start as frmAttesa.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "Tag.h"

class QFrame;
class QLabel;
class objTimer;

class frmAttesa1 : public QDialog {
    Q_OBJECT
public:
    explicit frmAttesa1(QWidget* parent = nullptr);

    // The tag to recompute; set before the window is shown.
    Tag* TagVirtuale() const { return TagVirtuale_; }
    void setTagVirtuale(Tag* tag) { TagVirtuale_ = tag; }
    // The recomputation of one tag (AggiornaTotalizzazione unless replaced, for tests).
    void setRicalcola(std::function<void(Tag&, const QDateTime&)> f) { ricalcola_ = std::move(f); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}

private:
    void Timer_Timer();

    QPointer<Tag> TagVirtuale_;
    std::function<void(Tag&, const QDateTime&)> ricalcola_;
    objTimer* Timer;
    QFrame* Bordo;
    QLabel* Label1;
};
