#pragma once
// The about box: picture, title, version, optional web and mail links, copyright and "OK".

#include <QDialog>

#include "KvUtility.h"

class QLabel;
class QPushButton;

class KVUTIL_EXPORT frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Fills the box and shows it modally.
    void Visualizza(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
                    qint16 Revision = -1, const QString& EMail = QString(), const QString& Web = QString());
    // Fills the box without showing it.
    void fill(const QString& Title, const QString& LegalCopyright, qint16 Major, qint16 Minor,
              qint16 Revision = -1, const QString& EMail = QString(), const QString& Web = QString());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* picture_;
    QLabel* lblTitle_;
    QLabel* lblVersion_;
    QLabel* lblHomePage_;
    QLabel* lblEmail_;
    QLabel* lblWeb_;
    QLabel* lblMail_;
    QLabel* lblCopyright_;
    QPushButton* cmdOK_;
};
