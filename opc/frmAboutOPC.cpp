/*
 * Builds a fixed about box: an icon beside a title, a version line and a word-wrapped disclaimer,
 * with an OK button that accepts. The constructor lays out placeholder texts, and Form_Load
 * replaces the title and disclaimer, so it must run before the box is shown for those texts to
 * appear.
 */
#include "frmAboutOPC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OpcDialogParts.h"
#include "OpcIcons.h"

using namespace OpcDialogParts;

frmAboutOPC::frmAboutOPC(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("  Informazioni su Ostrin OPC Client"));
    auto* picture = label(this, "picIcon");
    // The icon is taken from the shared image list under the key "opc" and drawn at 32 by 32
    // pixels.
    picture->setPixmap(OpcIcons::imlNWImages().value(QStringLiteral("opc")).pixmap(32, 32));
    lblTitle = label(this, "lblTitle", QStringLiteral("Titolo applicazione"));
    QFont f = lblTitle->font();
    // The title font is scaled from the label's own size, so 8 points becomes 12, and then made
    // bold.
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    lblTitle->setFont(f);
    lblVersion = label(this, "lblVersion", QStringLiteral("Version"));
    lblDisclaimer = label(this, "lblDisclaimer");
    lblDisclaimer->setWordWrap(true);
    auto* ok = button(this, "cmdOK", QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(lblVersion);
    text->addSpacing(8);
    text->addWidget(lblDisclaimer);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addStretch();
    box->addLayout(buttons);
    resize(420, 150);
}

// Form_Load leaves lblVersion at the constructor's "Version" text.
void frmAboutOPC::Form_Load() {
    lblTitle->setText(QStringLiteral("Ostrin OPC Client"));
    lblDisclaimer->setText(QStringLiteral("Client OPC per la lettura e la scrittura dei dati di impianto."));
}
