#include "frmSplash.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ShellIcons.h"
#include "ShellState.h"

#ifndef VANTREL_VERSION_MAJOR
// These defaults apply only when the build defines no VANTREL_VERSION_MAJOR, and they give
// "Versione 1.0 Build 0".
#define VANTREL_VERSION_MAJOR 1
#define VANTREL_VERSION_MINOR 0
#define VANTREL_VERSION_BUILD 0
#endif

QString frmSplash::testoVersione(int major, int minor, int revision) {
    return QStringLiteral("Versione %1.%2 Build %3").arg(major).arg(minor).arg(revision);
}

frmSplash::frmSplash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Informazioni su ") + nomeProgramma());
    setModal(true);

    auto* Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    // Each label is created inside Frame1 and given its object name. A non-zero pointSize also
    // makes it bold, while 0 keeps the frame's font unchanged.
    auto make = [&](const char* name, const QString& text, int pointSize = 0) {
        auto* l = new QLabel(text, Frame1);
        l->setObjectName(QString::fromLatin1(name));
        if (pointSize) {
            QFont f = l->font();
            f.setPointSize(pointSize);
            f.setBold(true);
            l->setFont(f);
        }
        return l;
    };
    auto* imgLogo = new QLabel(Frame1);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(ShellIcons::pixmap(QStringLiteral("grafico"), 64));
    auto* lblProductName = make("lblProductName", nomeProgramma(), 20);
    auto* lblVersion = make("lblVersion", testoVersione(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR,
                                                        VANTREL_VERSION_BUILD));
    // These two labels start empty but keep their object names and grid rows.
    auto* lblCompanyProduct = make("lblCompanyProduct", QString());
    auto* Label3 = make("Label3", QString());
    auto* lblCopyright = make("lblCopyright", QStringLiteral("Copyright \u00a9 Vantrel"));
    auto* lblCompany = make("lblCompany", QStringLiteral("Analisi dei consumi energetici di impianto"));

    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(imgLogo, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(lblCompanyProduct, 0, 1);
    grid->addWidget(lblProductName, 1, 1);
    grid->addWidget(lblVersion, 2, 1);
    grid->addWidget(Label3, 3, 1);
    grid->addWidget(lblCopyright, 4, 1);
    grid->addWidget(lblCompany, 5, 1);

    auto* cmdChiudi = new QPushButton(QStringLiteral("&Chiudi"), this);
    cmdChiudi->setObjectName(QStringLiteral("cmdChiudi"));
    connect(cmdChiudi, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same

    auto* outer = new QGridLayout(this);
    // The frame spans both columns of row 0. The button sits in column 1 of row 1, which leaves
    // column 0 empty and pushes the button to the right.
    outer->addWidget(Frame1, 0, 0, 1, 2);
    outer->addWidget(cmdChiudi, 1, 1);
}
